#include <gtest/gtest.h>

#include "game/behaviour/behaviour_trees.h"
#include "game/block/block_spawn.h"
#include "game/simulation/task_storage_port.h"
#include "game/world/tile_geometry.h"
#include "support/behaviour_world.h"
#include "support/log_capture.h"

namespace {

struct WalkNodeTest : BehaviourWorldFixture {
    WalkNode walk;
};

TEST_F(WalkNodeTest, APlainWalkEndsStillBesideTheGoalCentre) {
    Elf& elf = add_elf({2, 2}, owner);
    give_task(elf, make_task<WalkTask>(owner, {9, 2}));
    const Run outcome = run(elf, &walk, 2000);
    EXPECT_EQ(outcome.result, BehaviourReturnType::SUCCESS);
    // About 7 tiles of 32 units at 66.7 units per second.
    EXPECT_LT(outcome.ticks, 1000);
    EXPECT_LT(distance(elf.p, tile_to_world_center({9, 2})), 0.1f);
    EXPECT_EQ(elf.v, vec2{});
    EXPECT_EQ(elf.a, vec2{});
    EXPECT_EQ(elf.state, ELF_STATE::WALKING);
    EXPECT_FALSE(walk.hastargetpos);
    EXPECT_FALSE(walk.hascalculatedpath);
}

TEST_F(WalkNodeTest, APoppedWaypointHoldsTheWorkerForOneTick) {
    Elf& elf = add_elf({2, 2}, owner);
    give_task(elf, make_task<WalkTask>(owner, {4, 2}));
    ASSERT_EQ(update_node(elf, &walk, step), BehaviourReturnType::RUNNING);
    std::size_t waypoints = elf.path.size();
    for (int tick = 0; tick < 2000 && elf.path.size() == waypoints; ++tick) {
        const world_pos before = elf.p;
        const vec2 a = elf.a;
        update_node(elf, &walk, step);
        if (elf.path.size() < waypoints) {
            EXPECT_EQ(elf.p, before);
            EXPECT_EQ(elf.a, a / 40.0f);
        }
    }
    EXPECT_LT(elf.path.size(), waypoints);
}

// Far from the origin a coasting step rounds away to nothing; such a tick counts as arrival.
TEST_F(WalkNodeTest, AWalkFarFromTheOriginEnds) {
    const world_tile start{s64{1} << 14, 7};  // world x near 2^19: a coasting step of less than 0.03 units rounds away
    Elf& elf = add_elf(start, owner);
    give_task(elf, make_task<WalkTask>(owner, start + world_tile{3, 1}));
    EXPECT_EQ(run(elf, &walk, 5000).result, BehaviourReturnType::SUCCESS);
}

TEST_F(WalkNodeTest, ABuildWalkAtItsInteractionTileSucceedsAtOnce) {
    Elf& elf = add_elf({5, 5}, owner);
    const BlockSpawnResult wall = spawn_wall(owner, {6, 5});
    ASSERT_TRUE(wall.ok);
    BuildTask build = make_task<BuildTask>(owner, {6, 5});
    build.blockid = wall.id;
    give_task(elf, build);
    elf.v = {3, 3};
    EXPECT_EQ(update_node(elf, &walk, step), BehaviourReturnType::SUCCESS);
    EXPECT_EQ(elf.p, tile_to_world_center({5, 5}));
    EXPECT_EQ(elf.v, vec2{});
}

TEST_F(WalkNodeTest, AnInteractionTargetInAnotherGroupKeepsTheWorkerWaiting) {
    Elf& elf = add_elf({5, 5}, owner);
    group_of({5, 5});  // a chunk far away: a group of its own
    give_task(elf, make_task<SowTask>(owner, {5 * 32 + 1, 5 * 32 + 1}));
    elf.p = tile_to_world_center({5 * 32 + 1, 5 * 32 + 1});
    EXPECT_EQ(update_node(elf, &walk, step), BehaviourReturnType::RUNNING);
    EXPECT_EQ(update_node(elf, &walk, step), BehaviourReturnType::RUNNING);
    register_entity_in_group(elf.id, get_chunk_group(world_tile{5 * 32, 5 * 32}));
    EXPECT_EQ(update_node(elf, &walk, step), BehaviourReturnType::SUCCESS);
    tilemap.entity_groups[elf.id] = get_chunk_group(world_tile{5, 5})->id;
}

TEST_F(WalkNodeTest, AHaulTaskWalksToTheStackThenToItsPlaceAndNoFurther) {
    Elf& elf = add_elf({2, 2}, owner);
    StockpileHaulTask haul = make_task<StockpileHaulTask>(owner, {8, 8});
    haul.itemid = spawn_stack({5, 2}, ITEM_TYPE::LOG, 4);
    const task_id id = give_task(elf, haul).id;
    auto& stored = static_cast<StockpileHaulTask&>(*get_task(id));

    EXPECT_EQ(run(elf, &walk, 2000).result, BehaviourReturnType::SUCCESS);
    EXPECT_EQ(stored.haul_state, HAUL_STATE::GRABBING);
    EXPECT_EQ(elf.state, ELF_STATE::HAULING);
    EXPECT_EQ(world_to_tile(elf.p), (world_tile{5, 2}));
    EXPECT_TRUE(change_of(take_changes(), CommittedWorldObjectKind::TASK, id.value));

    EXPECT_EQ(run(elf, &walk, 2000).result, BehaviourReturnType::SUCCESS);
    EXPECT_EQ(stored.haul_state, HAUL_STATE::HAULING);
    EXPECT_EQ(world_to_tile(elf.p), (world_tile{8, 8}));
    EXPECT_EQ(update_node(elf, &walk, step), BehaviourReturnType::FAILURE);
}

TEST_F(WalkNodeTest, TargetsItCannotFindFail) {
    Elf& elf = add_elf({2, 2}, owner);
    // A hunt has no walk target; a claimed tool that is gone has no place.
    const task_id hunt = give_task(elf, make_task<HuntTask>(owner, {4, 4})).id;
    EXPECT_EQ(update_node(elf, &walk, step), BehaviourReturnType::FAILURE);
    EXPECT_EQ(elf.state, ELF_STATE::WALKING);
    get_task(hunt)->claimed_tool_id = item_id{999};
    EXPECT_EQ(update_node(elf, &walk, step), BehaviourReturnType::FAILURE);
    // A claimed tool that exists is the target whatever the kind.
    get_task(hunt)->claimed_tool_id = spawn_stack({2, 6}, ITEM_TYPE::AXE, 1, owner);
    EXPECT_EQ(run(elf, &walk, 2000).result, BehaviourReturnType::SUCCESS);
    EXPECT_EQ(world_to_tile(elf.p), (world_tile{2, 6}));
}

TEST_F(WalkNodeTest, AFailedSearchMarksTheTaskAndLogsOnce) {
    Elf& elf = add_elf({2, 2}, owner);
    // Water all round the goal.
    Chunk& chunk = *get_chunk(chunk_key{0, 0});
    for (s64 y = 9; y <= 11; ++y) {
        for (s64 x = 9; x <= 11; ++x) chunk.tiles[static_cast<std::size_t>(y * 32 + x)] = TILE_TYPE::WATER;
    }
    chunk.tiles[10 * 32 + 10] = TILE_TYPE::GRASS;
    const task_id id = give_task(elf, make_task<WalkTask>(owner, {10, 10})).id;
    LogCapture log;
    EXPECT_EQ(update_node(elf, &walk, step), BehaviourReturnType::FAILURE);
    EXPECT_TRUE(get_task(id)->walk_failed);
    EXPECT_TRUE(walk.hastargetpos);
    int lines = 0;
    for (const std::string& line : log.lines()) lines += line.find("walk path failed: elf=") != std::string::npos;
    EXPECT_EQ(lines, 1);
}

TEST_F(WalkNodeTest, ABlockedWaypointMakesTheWalkSearchAgain) {
    Elf& elf = add_elf({2, 2}, owner);
    give_task(elf, make_task<WalkTask>(owner, {9, 2}));
    ASSERT_EQ(update_node(elf, &walk, step), BehaviourReturnType::RUNNING);
    // A step that found the next tile open, so the block lands on a tile known to be open.
    ASSERT_EQ(update_node(elf, &walk, step), BehaviourReturnType::RUNNING);
    ASSERT_FALSE(elf.path.empty());
    const world_tile next = elf.path.back();
    ASSERT_TRUE(spawn_wall(owner, next).ok);
    EXPECT_EQ(update_node(elf, &walk, step), BehaviourReturnType::RUNNING);
    for (const world_tile& tile : elf.path) EXPECT_FALSE(tile == next);
    EXPECT_EQ(run(elf, &walk, 3000).result, BehaviourReturnType::SUCCESS);
}

}  // namespace
