// The placement commands: a block in its building state with its logs needed and a queued build
// tree, each refusal with its code and nothing left behind, and the workshop types.
#include <gtest/gtest.h>

#include "game/block/block_model.h"
#include "game/block/block_placement.h"
#include "game/simulation/construction_commands.h"
#include "game/simulation/game_command_queue.h"
#include "game/task/build_task.h"
#include "game/world/chunk.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"
#include "support/production_world.h"

namespace {

using enum AuthoritativeCommandError;

constexpr player_id owner{7};
constexpr world_tile at{10, 10};

struct ConstructionCommandsTest : ProductionWorldFixture {
    void SetUp() override {
        ProductionWorldFixture::SetUp();
        add_worker_player(owner);
        ready_chunk(chunk_key_of_tile(at));
    }
    static AuthoritativeCommandResult run(player_id actor, const AuthoritativeGameCommand& command) {
        return execute_authoritative_game_command(QueuedGameCommand{actor, command});
    }
};

TEST_F(ConstructionCommandsTest, EachKindPlacesABuildingSiteWithItsLogsAndQueuesItsBuild) {
    const struct {
        AuthoritativeGameCommand command;
        s32 logs;
    } cases[] = {
        {make_place_wall_command({10, 10}), 16},
        {make_place_bed_command({11, 10}), 16},
        {make_place_exchange_command({12, 10}), 16},
        {make_place_workshop_command({13, 10}, WORKSHOP_TYPE::WOODWORK), 16},
        {make_place_workshop_command({14, 10}, WORKSHOP_TYPE::MILL), 12},
        {make_place_workshop_command({15, 10}, WORKSHOP_TYPE::BAKERY), 20},
    };
    for (const auto& c : cases) {
        const AuthoritativeCommandResult result = run(owner, c.command);
        ASSERT_TRUE(result.accepted) << to_underlying(result.error);
        EXPECT_EQ(result.count, 1u);
        const world_tile tile = c.command.kind == AuthoritativeGameCommandKind::PLACE_WORKSHOP
                                    ? c.command.place_workshop.tile
                                    : world_tile{10 + static_cast<s64>(&c - cases), 10};
        Block* block = get_block_from_chunk(tile, block_id{result.subject_id});
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(block_has_state(*block, BLOCK_STATE::BUILDING));
        EXPECT_EQ(block->owner_id, owner);
        EXPECT_EQ(block->needed_materials[0].material, ITEM_TYPE::LOG);
        EXPECT_EQ(block->needed_materials[0].amount, c.logs);
        const TaskManager& manager = manager_of(owner);
        ASSERT_FALSE(manager.taskqueue.empty());
        const auto* build =
            static_cast<const BuildTask*>(find_task_in_storage_by_id(*manager.tasks, manager.taskqueue.back()));
        ASSERT_NE(build, nullptr);
        EXPECT_EQ(build->blockid, block->id);
        EXPECT_EQ(build->children.size(), 1u);
    }
}

TEST_F(ConstructionCommandsTest, RefusalsLeaveTheWorldAndTheQueueAsTheyWere) {
    ASSERT_TRUE(run(owner, make_place_wall_command(at)).accepted);
    const std::size_t queued = manager_of(owner).taskqueue.size();
    const struct {
        player_id actor;
        AuthoritativeGameCommand command;
        AuthoritativeCommandError error;
    } cases[] = {
        {player_id{}, make_place_workshop_command({20, 10}, WORKSHOP_TYPE::NONE), INVALID_WORKSHOP_TYPE},
        {owner, make_place_workshop_command({20, 10}, static_cast<WORKSHOP_TYPE>(4)), INVALID_WORKSHOP_TYPE},
        {player_id{}, make_place_wall_command({20, 10}), INVALID_ACTOR},
        {player_id{99}, make_place_bed_command({20, 10}), MISSING_PLAYER},
        {owner, make_place_wall_command({90000000, 90000000}), MISSING_CHUNK},
        {owner, make_place_bed_command(at), POSITION_OCCUPIED},
    };
    for (const auto& c : cases) {
        const AuthoritativeCommandResult result = run(c.actor, c.command);
        EXPECT_FALSE(result.accepted);
        EXPECT_EQ(result.error, c.error) << to_underlying(c.error);
        EXPECT_EQ(result.subject_id, 0u);
    }
    EXPECT_EQ(manager_of(owner).taskqueue.size(), queued);
    EXPECT_TRUE(can_place_block_at(world_tile{20, 10}));
}

TEST_F(ConstructionCommandsTest, AChunkStillGeneratingIsNotReady) {
    ready_chunk(chunk_key_of_tile(at)).generation_state = ChunkGenerationState::GENERATING_TILES;
    EXPECT_EQ(run(owner, make_place_wall_command(at)).error, CHUNK_NOT_READY);
    Chunk& chunk = ready_chunk(chunk_key_of_tile(at));
    chunk.generation_state = ChunkGenerationState::READY;
    note_chunk_traversal_opened(chunk);
}

}  // namespace
