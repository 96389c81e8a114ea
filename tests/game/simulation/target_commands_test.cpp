// The tree target command: a WoodCutTask queued on a standing tree, and each refusal, a second
// command on the same tree included.
#include <gtest/gtest.h>

#include "game/block/block_lookups.h"
#include "game/block/block_spawn.h"
#include "game/block/iron_ore.h"
#include "game/block/tree.h"
#include "game/entity/entity_spawn.h"
#include "game/simulation/entity_storage_port.h"
#include "game/simulation/game_command_queue.h"
#include "game/simulation/target_commands.h"
#include "game/task/hunt_task.h"
#include "game/task/task_manager.h"
#include "game/task/woodcut_task.h"
#include "game/world/tile_geometry.h"
#include "support/production_world.h"

namespace {

using enum AuthoritativeCommandError;

constexpr player_id owner{7};
constexpr player_id other{8};
constexpr world_tile at{5, 5};

struct TargetCommandsTest : ProductionWorldFixture {
    block_id tree{};
    void SetUp() override {
        ProductionWorldFixture::SetUp();
        add_worker_player(owner);
        add_worker_player(other);
        ready_chunk(chunk_key_of_tile(at));
        Tree record;
        record.id = tree = block_id{900};
        record.pos = at;
        record.health = 10;
        ASSERT_TRUE(insert_block_into_world_storage(&ready_chunk(chunk_key_of_tile(at)), record));
    }
    static AuthoritativeCommandResult run(player_id actor, world_tile tile, block_id id) {
        return execute_authoritative_game_command(QueuedGameCommand{actor, make_cut_tree_target_command(tile, id)});
    }
};

TEST_F(TargetCommandsTest, ATreeGetsOneWoodcutTaskOfAnyPlayer) {
    const AuthoritativeCommandResult result = run(owner, at, tree);
    ASSERT_TRUE(result.accepted) << to_underlying(result.error);
    EXPECT_EQ(result.subject_id, tree.value);
    const TaskManager& manager = manager_of(owner);
    ASSERT_FALSE(manager.taskqueue.empty());
    const auto* task =
        static_cast<const WoodCutTask*>(find_task_in_storage_by_id(*manager.tasks, manager.taskqueue.back()));
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->treeid, tree);
    EXPECT_EQ(task->location, at);
    EXPECT_EQ(run(other, at, tree).error, TARGET_ALREADY_ASSIGNED);
}

TEST_F(TargetCommandsTest, RefusalsCarryTheirCodes) {
    const struct {
        player_id actor;
        world_tile tile;
        block_id id;
        AuthoritativeCommandError error;
    } cases[] = {
        {player_id{}, at, tree, INVALID_ACTOR},
        {player_id{99}, at, tree, MISSING_PLAYER},
        {owner, {90000000, 90000000}, tree, MISSING_CHUNK},
        {owner, {at.x + 1, at.y}, tree, INVALID_RESOURCE_TARGET},
        {owner, at, block_id{tree.value + 100}, INVALID_RESOURCE_TARGET},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.actor, c.tile, c.id).error, c.error) << to_underlying(c.error);
    }
    get_tree_from_chunk(at, tree)->health = 0;
    EXPECT_EQ(run(owner, at, tree).error, INVALID_RESOURCE_TARGET);
    EXPECT_TRUE(manager_of(owner).taskqueue.empty());
}

TEST_F(TargetCommandsTest, OreIsRefusedOnlyForTheActingPlayersOwnActiveMining) {
    IronOre record;
    record.id = block_id{901};
    record.pos = {6, 5};
    record.health = 10;
    ASSERT_TRUE(insert_block_into_world_storage(&ready_chunk(chunk_key_of_tile(at)), record));
    const auto mine = [&](player_id actor, block_id id) {
        return execute_authoritative_game_command(
            QueuedGameCommand{actor, make_mine_ore_target_command(record.pos, id)});
    };
    const AuthoritativeCommandResult first = mine(owner, record.id);
    ASSERT_TRUE(first.accepted) << to_underlying(first.error);
    EXPECT_EQ(first.subject_id, 901u);
    EXPECT_EQ(mine(owner, record.id).error, TARGET_ALREADY_ASSIGNED);
    EXPECT_TRUE(mine(other, record.id).accepted);
    EXPECT_EQ(mine(owner, tree).error, INVALID_RESOURCE_TARGET);  // a tree is not ore
}

TEST_F(TargetCommandsTest, AWildAnimalIsHuntedFromTheTileItStoodOnOnce) {
    const EntitySpawnResult cow = spawn_cow(player_id{}, world_pos{5 * 32.0 + 4, 6 * 32.0 + 4});
    ASSERT_TRUE(cow.ok);
    const EntitySpawnResult tame = spawn_pig(owner, world_pos{5 * 32.0 + 4, 7 * 32.0 + 4});
    ASSERT_TRUE(tame.ok);
    const auto hunt = [](player_id actor, entity_id id) {
        return execute_authoritative_game_command(QueuedGameCommand{actor, make_hunt_target_command(id)});
    };
    EXPECT_EQ(hunt(owner, tame.id).error, INVALID_RESOURCE_TARGET);  // owned animals are not game
    EXPECT_EQ(hunt(owner, entity_id{9999}).error, INVALID_RESOURCE_TARGET);
    const AuthoritativeCommandResult result = hunt(owner, cow.id);
    ASSERT_TRUE(result.accepted) << to_underlying(result.error);
    EXPECT_EQ(result.subject_id, cow.id.value);
    const TaskManager& manager = manager_of(owner);
    const auto* task =
        static_cast<const HuntTask*>(find_task_in_storage_by_id(*manager.tasks, manager.taskqueue.back()));
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->target, cow.id);
    EXPECT_EQ(task->location, (world_tile{5, 6}));
    EXPECT_EQ(hunt(other, cow.id).error, TARGET_ALREADY_ASSIGNED);
}

}  // namespace
