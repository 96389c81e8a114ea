#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "game/navigation/chunk_route.h"
#include "game/navigation/interaction_path.h"
#include "game/navigation/path_heap.h"
#include "support/log_capture.h"
#include "support/path_world.h"

namespace {

Path tiles(std::initializer_list<world_tile> list) {
    return Path(list);
}

}  // namespace

TEST(InteractionPath, AWalkableTargetIsReachedItself) {
    PathWorld world;
    world.ready_chunk({0, 0});
    InteractionPathResult result = find_interaction_path({0, 0}, {2, 0}, chunk_group_id{}, true);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.interaction_tile, (world_tile{2, 0}));
    EXPECT_EQ(result.path, tiles({{2, 0}, {1, 0}, {0, 0}}));
}

TEST(InteractionPath, ABlockedTargetIsWorkedFromANeighbour) {
    PathWorld world;
    world.ready_chunk({0, 0});
    world.wall({5, 5});
    // Diagonals allowed: the nearest corner; sides only: a side neighbour.
    InteractionPathResult corner = find_interaction_path({0, 0}, {5, 5}, chunk_group_id{}, true);
    ASSERT_TRUE(corner.ok);
    EXPECT_EQ(corner.interaction_tile, (world_tile{4, 4}));
    EXPECT_EQ(corner.path.front(), (world_tile{4, 4}));
    EXPECT_EQ(corner.path.size(), 5u);

    InteractionPathResult side = find_interaction_path({0, 0}, {5, 5}, chunk_group_id{}, false);
    ASSERT_TRUE(side.ok);
    std::vector<world_tile> sides{{4, 5}, {5, 4}, {6, 5}, {5, 6}};
    EXPECT_NE(std::ranges::find(sides, side.interaction_tile), sides.end());
    EXPECT_EQ(side.path.front(), side.interaction_tile);
    EXPECT_EQ(side.path.size(), 6u);

    // Standing beside it already: the one-tile path.
    InteractionPathResult there = find_interaction_path({5, 4}, {5, 5}, chunk_group_id{}, false);
    EXPECT_EQ(there.path, tiles({{5, 4}}));
    EXPECT_EQ(there.interaction_tile, (world_tile{5, 4}));
}

TEST(InteractionPath, RefusesTargetsInChunksNotReadyAndUnreachableOnes) {
    PathWorld world;
    world.ready_chunk({0, 0});
    world.ready_chunk({1, 0}).generation_state = ChunkGenerationState::FINALIZING;
    LogCapture log;
    InteractionPathResult result = find_interaction_path({0, 0}, {40, 0}, chunk_group_id{}, true);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.path.empty());
    EXPECT_EQ(result.interaction_tile, (world_tile{0, 0}));
    EXPECT_TRUE(log.lines().empty());

    // A walkable target penned in by walls: no neighbour to stand on either.
    world.paint({0, 0}, {"....", ".###", ".#.#", ".###"});
    EXPECT_FALSE(find_interaction_path({0, 0}, {2, 2}, chunk_group_id{}, true).ok);
}

// The target lies just across a border and opens only towards two corner tiles on this side: the
// route's portal leads into a pocket without it, so the path to the target fails and a corner
// neighbour is taken instead.
TEST(InteractionPath, AnUnreachableWalkableTargetFallsBackToItsNeighbours) {
    PathWorld world;
    world.ready_chunks({0, 0}, {1, 0});
    for (world_tile wall : {world_tile{31, 5}, world_tile{32, 4}, world_tile{32, 6}, world_tile{33, 4},
                            world_tile{33, 5}, world_tile{33, 6}}) {
        world.wall(wall);
    }
    world_tile target{32, 5};
    EXPECT_FALSE(find_path({5, 5}, target).ok);
    InteractionPathResult result = find_interaction_path({5, 5}, target, chunk_group_id{}, true);
    ASSERT_TRUE(result.ok);
    EXPECT_TRUE(result.interaction_tile == (world_tile{31, 4}) || result.interaction_tile == (world_tile{31, 6}));
    EXPECT_EQ(result.path.front(), result.interaction_tile);
    EXPECT_EQ(result.path.back(), (world_tile{5, 5}));
}

TEST(InteractionPath, AGroupAdmitsOnlyTilesOfItsChunks) {
    PathWorld world;
    world.join_group({0, 0}, 1);
    world.join_group({1, 0}, 2);
    // The target lies in group 1: only its neighbours in group 2 are candidates.
    InteractionPathResult result = find_interaction_path({40, 5}, {31, 5}, chunk_group_id{2}, true);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.interaction_tile, (world_tile{32, 5}));
    EXPECT_EQ(result.path.size(), 9u);

    InteractionPathResult any = find_interaction_path({40, 5}, {31, 5}, chunk_group_id{}, true);
    EXPECT_EQ(any.interaction_tile, (world_tile{31, 5}));
}

// The target lies just below a chunk border. The tiles above it are walled off from the worker but
// for a way round; the neighbours below are nearer and the first of fewest tiles wins.
TEST(InteractionPath, ANeighbourAcrossTheBorderWinsOnlyWithFewerTiles) {
    {
        PathWorld world;
        world.ready_chunks({0, 0}, {0, 1});
        world.wall({20, 32});
        for (s64 x = 12; x <= 22; ++x) world.wall({x, 30});
        world.wall({22, 31});
        InteractionPathResult result = find_interaction_path({23, 31}, {20, 32}, chunk_group_id{}, true);
        ASSERT_TRUE(result.ok);
        // (21, 33) is as short as (21, 32) but comes later, and does not replace it.
        EXPECT_EQ(result.interaction_tile, (world_tile{21, 32}));
        EXPECT_EQ(result.path, tiles({{21, 32}, {22, 32}, {23, 32}, {23, 31}}));
    }
    // Without the walls the tile above is nearer than any across the border, and stays.
    PathWorld world;
    world.ready_chunks({0, 0}, {0, 1});
    world.wall({20, 32});
    InteractionPathResult near = find_interaction_path({22, 31}, {20, 32}, chunk_group_id{}, true);
    EXPECT_EQ(near.interaction_tile, (world_tile{21, 31}));
    EXPECT_EQ(near.path, tiles({{21, 31}, {22, 31}}));
}

TEST(InteractionPath, MultiGoalReachesTheFirstGoalAndRefusesGoalsWalledOff) {
    PathWorld world;
    world.ready_chunk({0, 0});
    EXPECT_EQ(nearest_goal_distance({0, 0}, {}), path_score_absent);
    const world_tile goals[] = {{9, 0}, {3, 4}, {40, 0}};
    EXPECT_EQ(nearest_goal_distance({0, 0}, goals), 5.0f);
    MultiGoalPathResult result = a_star_multi_goal({0, 0}, goals);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.reached_goal, (world_tile{3, 4}));
    EXPECT_EQ(result.path.size(), 5u);

    // Goals penned in the far corner: the chunk's regions refuse them without a search, so without
    // the warning of a search that would expand every tile it reaches and give up.
    for (s64 i = 27; i < 32; ++i) world.wall({i, 27});
    for (s64 i = 28; i < 32; ++i) world.wall({27, i});
    LogCapture log;
    const world_tile penned[] = {{30, 30}, {31, 31}, {40, 0}};
    EXPECT_FALSE(a_star_multi_goal({0, 0}, penned).ok);
    EXPECT_TRUE(log.lines().empty());
    // One goal left open is searched for, and the penned one beside it still shapes the estimate.
    const world_tile one_open[] = {{30, 30}, {26, 31}};
    const MultiGoalPathResult open = a_star_multi_goal({0, 0}, one_open);
    ASSERT_TRUE(open.ok);
    EXPECT_EQ(open.reached_goal, (world_tile{26, 31}));
}
