// The area harvest commands: one root task per eligible tile in row order, corners in either
// order, targets already worked on or not ready skipped, and each refusal.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "game/block/block_lookups.h"
#include "game/block/block_spawn.h"
#include "game/block/bush.h"
#include "game/block/wheat.h"
#include "game/simulation/area_harvest_commands.h"
#include "game/simulation/game_command_queue.h"
#include "game/task/gather_task.h"
#include "game/task/reap_task.h"
#include "game/task/sow_task.h"
#include "game/task/task_manager.h"
#include "game/task/task_storage.h"
#include "game/world/tile_geometry.h"
#include "support/task_world.h"

namespace {

using enum AuthoritativeCommandError;
using Kind = AuthoritativeGameCommandKind;

constexpr player_id owner{7};
constexpr player_id other{8};

struct AreaHarvestCommandsTest : TaskWorldFixture {
    void SetUp() override {
        TaskWorldFixture::SetUp();
        add_worker_player(owner);
        add_worker_player(other);
        ready_chunk(chunk_key_of_tile({0, 0}));
    }
    static AuthoritativeCommandResult run(player_id actor, AuthoritativeGameCommand command) {
        return execute_authoritative_game_command(QueuedGameCommand{actor, command});
    }
    template <class K>
    std::vector<const K*> queued(player_id id) {
        std::vector<const K*> tasks;
        const TaskManager& manager = manager_of(id);
        for (task_id task : manager.taskqueue) {
            tasks.push_back(static_cast<const K*>(find_task_in_storage_by_id(*manager.tasks, task)));
        }
        return tasks;
    }
    void add_bush(world_tile tile, u64 id, BUSH_STATE state) {
        Bush record;
        record.id = block_id{id};
        record.pos = tile;
        record.bushstate = state;
        ASSERT_TRUE(insert_block_into_world_storage(&ready_chunk(chunk_key_of_tile(tile)), record));
    }
};

TEST_F(AreaHarvestCommandsTest, SowingFillsTheFreeTilesInRowOrderWithCornersInEitherOrder) {
    ASSERT_TRUE(spawn_wall(other, {4, 2}).ok);
    const AuthoritativeCommandResult sown = run(owner, make_sow_wheat_area_command({5, 3}, {3, 2}));
    ASSERT_TRUE(sown.accepted) << to_underlying(sown.error);
    EXPECT_EQ(sown.count, 5u);
    const std::vector<const SowTask*> tasks = queued<SowTask>(owner);
    ASSERT_EQ(tasks.size(), 5u);
    const world_tile order[] = {{3, 2}, {5, 2}, {3, 3}, {4, 3}, {5, 3}};
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        EXPECT_EQ(tasks[i]->location, order[i]);
        const Wheat* wheat = get_wheat_from_chunk(order[i], tasks[i]->wheatid);
        ASSERT_NE(wheat, nullptr);
        EXPECT_EQ(wheat->owner_id, owner);
    }
    EXPECT_EQ(sown.subject_id, tasks[0]->wheatid.value);
    const std::vector<CommittedWorldChange> changes = take_changes();
    EXPECT_TRUE(change_of(changes, CommittedWorldObjectKind::BLOCK, tasks[4]->wheatid.value));
    EXPECT_TRUE(change_of(changes, CommittedWorldObjectKind::TASK_TREE, tasks[4]->id.value));
    // Every tile is taken now; the same area the other way round finds nothing.
    EXPECT_EQ(run(owner, make_sow_wheat_area_command({3, 2}, {5, 3})).error, NO_VALID_TARGETS);
}

TEST_F(AreaHarvestCommandsTest, ReapingTakesOnlyGrownWheatWithoutAnActiveReap) {
    ASSERT_TRUE(run(owner, make_sow_wheat_area_command({1, 1}, {2, 1})).accepted);
    // Just sown: still BUILDING and not grown.
    EXPECT_EQ(run(owner, make_reap_wheat_area_command({1, 1}, {2, 1})).error, NO_VALID_TARGETS);
    Wheat* grown = get_wheat_from_pos({2, 1});
    ASSERT_NE(grown, nullptr);
    grown->state = BLOCK_STATE::NONE;
    grown->wheatstate = WHEAT_STATE::GROWN;
    const AuthoritativeCommandResult reaped = run(other, make_reap_wheat_area_command({2, 1}, {1, 1}));
    ASSERT_TRUE(reaped.accepted) << to_underlying(reaped.error);
    EXPECT_EQ(reaped.count, 1u);
    EXPECT_EQ(reaped.subject_id, grown->id.value);
    ASSERT_EQ(queued<ReapTask>(other).size(), 1u);
    EXPECT_EQ(queued<ReapTask>(other)[0]->wheatid, grown->id);
    EXPECT_EQ(run(owner, make_reap_wheat_area_command({1, 1}, {2, 1})).error, NO_VALID_TARGETS);
    // A chunk that is not loaded holds no wheat; reaping makes no chunk test.
    EXPECT_EQ(run(owner, make_reap_wheat_area_command({640, 640}, {641, 641})).error, NO_VALID_TARGETS);
    // Nor is a chunk read while its generation worker may be filling it, grown wheat or not.
    Chunk& chunk = *get_chunk_of_tile({3, 1});
    ASSERT_TRUE(run(owner, make_sow_wheat_area_command({3, 1}, {3, 1})).accepted);
    Wheat* fresh = get_wheat_from_pos({3, 1});
    ASSERT_NE(fresh, nullptr);
    fresh->state = BLOCK_STATE::NONE;
    fresh->wheatstate = WHEAT_STATE::GROWN;
    for (const ChunkGenerationState state :
         {ChunkGenerationState::GENERATING_TILES, ChunkGenerationState::TILES_READY}) {
        chunk.generation_state = state;
        EXPECT_EQ(run(owner, make_reap_wheat_area_command({3, 1}, {3, 1})).error, NO_VALID_TARGETS);
    }
    chunk.generation_state = ChunkGenerationState::READY;
    EXPECT_TRUE(run(owner, make_reap_wheat_area_command({3, 1}, {3, 1})).accepted);
}

TEST_F(AreaHarvestCommandsTest, GatheringTakesGrownBushesOfAnyoneOnce) {
    add_bush({6, 6}, 901, BUSH_STATE::GROWN);
    add_bush({7, 6}, 902, BUSH_STATE::GROWING);
    add_bush({8, 6}, 903, BUSH_STATE::GROWN);
    const AuthoritativeCommandResult gathered = run(owner, make_gather_berry_area_command({8, 6}, {6, 6}));
    ASSERT_TRUE(gathered.accepted) << to_underlying(gathered.error);
    EXPECT_EQ(gathered.count, 2u);
    EXPECT_EQ(gathered.subject_id, 901u);
    const std::vector<const GatherTask*> tasks = queued<GatherTask>(owner);
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[1]->bushid, block_id{903});
    EXPECT_EQ(run(other, make_gather_berry_area_command({6, 6}, {8, 6})).error, NO_VALID_TARGETS);
}

TEST_F(AreaHarvestCommandsTest, RefusalsCarryTheirCodesAndChangeNothing) {
    constexpr s64 top = std::numeric_limits<s64>::max();
    constexpr s64 bottom = std::numeric_limits<s64>::min();
    const struct {
        player_id actor;
        Kind kind;
        world_tile start;
        world_tile end;
        AuthoritativeCommandError error;
    } cases[] = {
        {player_id{}, Kind::SOW_WHEAT_AREA, {0, 0}, {1, 1}, INVALID_ACTOR},
        {player_id{99}, Kind::REAP_WHEAT_AREA, {0, 0}, {1, 1}, MISSING_PLAYER},
        {owner, Kind::SOW_WHEAT_AREA, {31, 0}, {32, 0}, INVALID_AREA},
        {owner, Kind::GATHER_BERRY_AREA, {0, -1}, {0, 0}, INVALID_AREA},
        {owner, Kind::SOW_WHEAT_AREA, {top - 1, top - 1}, {top, top}, INVALID_AREA},
        {owner, Kind::REAP_WHEAT_AREA, {top - 3, 0}, {top, 1}, INVALID_AREA},
        {owner, Kind::GATHER_BERRY_AREA, {bottom, bottom}, {bottom + 1, bottom}, INVALID_AREA},
        {owner, Kind::SOW_WHEAT_AREA, {640, 640}, {641, 641}, MISSING_CHUNK},
        {owner, Kind::GATHER_BERRY_AREA, {640, 640}, {641, 641}, MISSING_CHUNK},
        {owner, Kind::GATHER_BERRY_AREA, {0, 0}, {3, 3}, NO_VALID_TARGETS},
    };
    for (const auto& c : cases) {
        AuthoritativeGameCommand command = make_sow_wheat_area_command(c.start, c.end);
        if (c.kind == Kind::GATHER_BERRY_AREA) command = make_gather_berry_area_command(c.start, c.end);
        if (c.kind == Kind::REAP_WHEAT_AREA) command = make_reap_wheat_area_command(c.start, c.end);
        const AuthoritativeCommandResult result = run(c.actor, command);
        EXPECT_FALSE(result.accepted);
        EXPECT_EQ(result.error, c.error) << to_underlying(c.kind) << " " << to_underlying(c.error);
        EXPECT_EQ(result.count, 0u);
    }
    EXPECT_TRUE(manager_of(owner).taskqueue.empty());
    EXPECT_TRUE(take_changes().empty());
}

TEST(AreaHarvestCreators, RefuseWithoutPlayerOrTarget) {
    EXPECT_EQ(create_authoritative_sow_task(nullptr, {0, 0}, block_id{1}), nullptr);
    EXPECT_EQ(create_authoritative_gather_task(nullptr, nullptr), nullptr);
    Player bare;
    EXPECT_EQ(create_authoritative_reap_task(&bare, nullptr), nullptr);
}

}  // namespace
