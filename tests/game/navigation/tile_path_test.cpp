#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/format.h"
#include "game/navigation/path_heap.h"
#include "game/navigation/tile_path.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"
#include "support/log_capture.h"
#include "support/path_world.h"

namespace {

// The search exactly as written down, with hash tables keyed by world tile: the tile search keeps
// flat arrays instead and must find the very same paths.
PathSearchResult reference_a_star(world_tile start, world_tile goal) {
    if (!is_valid_pathfinding_origin(start) || !is_traversable_generated_tile(goal) ||
        chunk_key_of_tile(start, 0) != chunk_key_of_tile(goal, 0)) {
        return {};
    }
    PathHeap open;
    PathScoreTable g;
    PathScoreTable f;
    boost::unordered_flat_map<vec2l, vec2l> predecessor;
    g[start] = 0;
    f[start] = h(start, goal);
    heapinsert(open, start, f);
    s64 expanded = 0;
    const vec2l offsets[] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    while (open.count > 0) {
        if (expanded > 1024) return {};
        world_tile current = heapextract(open, f).entry;
        if (current == goal) {
            Path path;
            for (world_tile at = goal; at != start; at = predecessor[at]) path.push_back(at);
            path.push_back(start);
            return {path, true};
        }
        for (vec2l offset : offsets) {
            world_tile next = current + offset;
            if (chunk_key_of_tile(next, 0) != chunk_key_of_tile(start, 0) || !is_traversable_generated_tile(next)) {
                continue;
            }
            f32 tentative = path_score_of(g, current) + distance(current, next);
            if (tentative < path_score_of(g, next)) {
                predecessor[next] = current;
                g[next] = tentative;
                f[next] = tentative + h(next, goal);
                heapinsert(open, next, f);
            }
        }
        expanded += 1;
    }
    return {};
}

Path tiles(std::initializer_list<world_tile> list) {
    return Path(list);
}

}  // namespace

// Ties decide paths: an equal score stays below its parent, the parent stays above equal children,
// and of two equal children the left one rises.
TEST(PathHeap, KeepsTheOrderOfEqualScores) {
    PathHeap heap;
    PathScoreTable scores{{{1, 0}, 5.0f}, {{2, 0}, 5.0f}, {{3, 0}, 2.0f}, {{4, 0}, 2.0f}, {{5, 0}, 9.0f}};
    EXPECT_EQ(heapextract(heap, scores).error, -1);

    for (s64 x : {1, 2, 3, 4}) EXPECT_EQ(heapinsert(heap, {x, 0}, scores), 0);
    // (3, 0) rose over (1, 0); (4, 0) stopped below its equal (3, 0).
    EXPECT_EQ(heap.elements[0], (vec2l{3, 0}));
    EXPECT_EQ(heap.elements[1], (vec2l{4, 0}));
    EXPECT_EQ(heap.allocated, 16);

    std::vector<vec2l> order;
    while (heap.count > 0) order.push_back(heapextract(heap, scores).entry);
    EXPECT_EQ(order, (std::vector<vec2l>{{3, 0}, {4, 0}, {1, 0}, {2, 0}}));

    // An absent entry scores as the largest float, and a score lowered after its insertion counts
    // from then on although the entry has not moved.
    heapinsert(heap, {5, 0}, scores);
    heapinsert(heap, {7, 7}, scores);
    scores[{7, 7}] = 1.0f;
    heapinsert(heap, {1, 0}, scores);
    EXPECT_EQ(heapextract(heap, scores).entry, (vec2l{1, 0}));
    EXPECT_EQ(heapextract(heap, scores).entry, (vec2l{7, 7}));
    heapdestroy(heap);
    EXPECT_EQ(heap.count, 0);
    EXPECT_EQ(heap.allocated, 0);
    EXPECT_EQ(heapextract(heap, scores).error, -1);
}

TEST(TilePath, StraightAndAroundAnObstacleInSearchOrder) {
    PathWorld world;
    world.paint({0, 0}, {"....", ".#..", "...."});
    EXPECT_EQ(a_star({0, 0}, {0, 0}).path, tiles({{0, 0}}));
    EXPECT_EQ(a_star({0, 0}, {1, 0}).path, tiles({{1, 0}, {0, 0}}));
    EXPECT_EQ(a_star({0, 3}, {3, 3}).path, tiles({{3, 3}, {2, 3}, {1, 3}, {0, 3}}));
    // Over and under the wall cost the same; the heap's order of ties takes the lower way.
    PathSearchResult around = a_star({0, 1}, {2, 1});
    EXPECT_TRUE(around.ok);
    EXPECT_EQ(around.path, tiles({{2, 1}, {1, 2}, {0, 1}}));
}

// A diagonal step passes between two blocked side tiles; wheat is walked through.
TEST(TilePath, DiagonalsSqueezeBetweenBlockedTilesAndWheatIsWalkable) {
    PathWorld world;
    world.paint({0, 0}, {".#", "#."});
    EXPECT_EQ(a_star({0, 0}, {1, 1}).path, tiles({{1, 1}, {0, 0}}));

    world.paint({1, 0}, {".w."});
    EXPECT_EQ(a_star({32, 0}, {34, 0}).path, tiles({{34, 0}, {33, 0}, {32, 0}}));
}

TEST(TilePath, RefusalsAreSilentAndEmpty) {
    PathWorld world;
    world.paint({0, 0}, {".#~"});
    world.wall({5, 5});
    world.ready_chunk({1, 0});
    Chunk& finalizing = world.ready_chunk({0, 1});
    finalizing.generation_state = ChunkGenerationState::FINALIZING;

    struct Case {
        const char* name;
        world_tile start;
        world_tile goal;
    };
    const Case cases[] = {
        {"goal on a wall", {0, 0}, {1, 0}},
        {"start on water", {2, 0}, {0, 0}},
        {"neighbours across a chunk border", {31, 0}, {32, 0}},
        {"start in a chunk not READY", {0, 33}, {1, 33}},
        {"start in no chunk", {-1, 0}, {0, 0}},
    };
    LogCapture log;
    for (const Case& c : cases) {
        PathSearchResult result = a_star(c.start, c.goal);
        EXPECT_FALSE(result.ok) << c.name;
        EXPECT_TRUE(result.path.empty()) << c.name;
        EXPECT_EQ(result.path.capacity(), 0u) << c.name;
    }
    EXPECT_TRUE(log.lines().empty());

    // A walker on a tile that a block has since taken can still leave it.
    EXPECT_EQ(a_star({5, 5}, {6, 5}).path, tiles({{6, 5}, {5, 5}}));
    EXPECT_FALSE(is_traversable_for_pathfinding({5, 5}));
    EXPECT_TRUE(is_valid_pathfinding_origin({5, 5}));
    EXPECT_FALSE(is_valid_pathfinding_origin({2, 0}));
}

TEST(TilePath, AWalledInGoalFailsQuietlyOrAtTheLimitWithItsWarning) {
    PathWorld world;
    // Penned in: the open set runs empty without a word.
    world.paint({0, 0}, {"###", "#.#", "###"});
    LogCapture log;
    EXPECT_FALSE(a_star({1, 1}, {5, 5}).ok);
    EXPECT_TRUE(log.lines().empty());

    // The goal walled into the far corner of an open chunk: the search expands every tile it can
    // reach, some twice, and gives up after 1025 expansions.
    for (world_tile wall : {world_tile{62, 30}, world_tile{63, 30}, world_tile{62, 31}}) world.wall(wall);
    PathSearchResult result = a_star({32, 0}, {63, 31});
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.path.empty());
    std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(
        lines[0].starts_with("[Warning] [Pathfinding] A* took too long: start=(32, 0) end=(63, 31) "
                             "distance=43.84 steps=1025 open="))
        << lines[0];
}

// The flat arrays of the search find exactly what the written-down search finds, ties included.
TEST(TilePath, MatchesTheReferenceSearchOnRandomMaps) {
    PathWorld world;
    std::mt19937 random(7);
    for (int map = 0; map < 6; ++map) {
        chunk_key key{map, -1};
        world.ready_chunk(key);
        world_tile first = chunk_tile_bounds(key).first;
        std::uniform_int_distribution<s64> coordinate(0, 31);
        std::uniform_int_distribution<int> kind(0, 99);
        for (int i = 0; i < 260; ++i) {
            world_tile tile{first.x + coordinate(random), first.y + coordinate(random)};
            if (get_block_occupant_id(get_chunk(key), tile)) continue;
            int k = kind(random);
            if (k < 40) {
                world.water(tile);
            } else if (k < 90) {
                world.wall(tile);
            } else {
                world.wheat(tile);
            }
        }
        for (int pair = 0; pair < 40; ++pair) {
            world_tile start{first.x + coordinate(random), first.y + coordinate(random)};
            world_tile goal{first.x + coordinate(random), first.y + coordinate(random)};
            PathSearchResult expected = reference_a_star(start, goal);
            PathSearchResult found = a_star(start, goal);
            EXPECT_EQ(found.ok, expected.ok) << format("% to %", start, goal);
            EXPECT_EQ(found.path, expected.path) << format("% to %", start, goal);
        }
    }
}

TEST(TilePath, SegmentsJoinInWalkingOrderWithoutRepeatingTheSeam) {
    Path destination = tiles({{9, 9}, {1, 0}});
    append_path_segment_forward(destination, tiles({{3, 0}, {2, 0}, {1, 0}}));
    EXPECT_EQ(destination, tiles({{9, 9}, {1, 0}, {2, 0}, {3, 0}}));

    Path forward = tiles({{1, 0}, {2, 0}, {3, 0}});
    EXPECT_EQ(reverse_forward_path(forward), tiles({{3, 0}, {2, 0}, {1, 0}}));
    EXPECT_EQ(forward, tiles({{1, 0}, {2, 0}, {3, 0}}));
}
