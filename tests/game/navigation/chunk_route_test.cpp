#include <gtest/gtest.h>

#include <boost/unordered/unordered_flat_map.hpp>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/format.h"
#include "game/block/block_removal.h"
#include "game/navigation/chunk_route.h"
#include "game/navigation/path_heap.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"
#include "support/log_capture.h"
#include "support/path_world.h"

namespace {

Path tiles(std::initializer_list<world_tile> list) {
    return Path(list);
}

std::string info(std::string_view message) {
    return "[Info] [Pathfinding] " + std::string(message) + "\n";
}

// Every step of a path goes to a side or diagonal neighbour over traversable tiles.
void expect_walkable(const Path& path, world_tile start, world_tile end) {
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), end);
    EXPECT_EQ(path.back(), start);
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        EXPECT_TRUE(path[i] != path[i + 1] && std::llabs(path[i].x - path[i + 1].x) <= 1 &&
                    std::llabs(path[i].y - path[i + 1].y) <= 1)
            << format("% then %", path[i], path[i + 1]);
        EXPECT_TRUE(is_traversable_generated_tile(path[i])) << format("%", path[i]);
    }
}

// The portal choice as written down: every portal searched in edge order, the first lowest cost kept.
PortalSegmentResult reference_choice(world_tile current, chunk_key from, chunk_key to, world_tile target) {
    PortalSegmentResult best;
    f32 best_cost = 3.4028235e38f;
    for (const ChunkPortal& portal : find_portals_between_chunks(from, to)) {
        PathSearchResult segment = a_star(current, portal.exit);
        if (!segment.ok) continue;
        f32 cost = static_cast<f32>(segment.path.size()) + h(portal.entry, target);
        if (cost < best_cost) {
            best_cost = cost;
            best = {segment.path, portal.entry, true};
        }
    }
    return best;
}

// The chunk search as written down, with hash tables keyed by chunk.
ChunkRoute reference_route(chunk_key start, chunk_key end) {
    if (!get_generated_chunk_for_pathfinding(start) || !get_generated_chunk_for_pathfinding(end)) return {};
    PathScoreTable g{{start, 0.0f}};
    PathScoreTable f{{start, chunk_path_h(start, end)}};
    boost::unordered_flat_map<chunk_key, chunk_key> predecessor;
    PathHeap open;
    heapinsert(open, start, f);
    while (open.count > 0) {
        chunk_key current = heapextract(open, f).entry;
        if (current == end) {
            ChunkRoute route;
            for (chunk_key at = end; at != start; at = predecessor.at(at)) route.push_back(at);
            route.push_back(start);
            return route;
        }
        for (vec2l offset : {vec2l{1, 0}, vec2l{-1, 0}, vec2l{0, 1}, vec2l{0, -1}}) {
            chunk_key next = current + offset;
            if (!get_generated_chunk_for_pathfinding(next) || !chunks_share_traversable_portal(current, next)) continue;
            f32 tentative = path_score_of(g, current) + 1.0f;
            if (tentative < path_score_of(g, next)) {
                predecessor[next] = current;
                g[next] = tentative;
                f[next] = tentative + chunk_path_h(next, end);
                heapinsert(open, next, f);
            }
        }
    }
    return {};
}

// The border steps as written down: every portal of every border searched, then the last segment.
PathSearchResult reference_path(world_tile start, world_tile end) {
    if (!is_valid_pathfinding_origin(start) || !is_traversable_generated_tile(end)) return {};
    if (chunk_key_of_tile(start, 0) == chunk_key_of_tile(end, 0)) return a_star(start, end);
    ChunkRoute route = reference_route(chunk_key_of_tile(start, 0), chunk_key_of_tile(end, 0));
    if (route.empty()) return {};
    Path walk;
    world_tile current = start;
    for (std::size_t i = route.size(); i > 1; --i) {
        PortalSegmentResult step = reference_choice(current, route[i - 1], route[i - 2], end);
        if (!step.ok) return {};
        append_path_segment_forward(walk, step.segment);
        if (walk.empty() || walk.back() != step.entry) walk.push_back(step.entry);
        current = step.entry;
    }
    PathSearchResult last = a_star(current, end);
    if (!last.ok) return {};
    append_path_segment_forward(walk, last.path);
    return {reverse_forward_path(walk), true};
}

}  // namespace

TEST(ChunkRoute, PortalsRunAlongTheEdgeOnlyBetweenSideNeighbours) {
    PathWorld world;
    world.ready_chunks({0, 0}, {1, 1});
    world.wall({31, 1});   // near side blocked
    world.water({32, 2});  // far side blocked
    std::vector<ChunkPortal> east = find_portals_between_chunks({0, 0}, {1, 0});
    ASSERT_EQ(east.size(), 30u);
    EXPECT_EQ(east[0].exit, (world_tile{31, 0}));
    EXPECT_EQ(east[0].entry, (world_tile{32, 0}));
    EXPECT_EQ(east[1].exit, (world_tile{31, 3}));

    struct Case {
        chunk_key from, to;
        world_tile exit, entry;  // of pair 0
    };
    for (const Case& c : {Case{{1, 0}, {0, 0}, {32, 0}, {31, 0}}, Case{{0, 0}, {0, 1}, {0, 31}, {0, 32}},
                          Case{{0, 1}, {0, 0}, {0, 32}, {0, 31}}}) {
        std::vector<ChunkPortal> portals = find_portals_between_chunks(c.from, c.to);
        ASSERT_FALSE(portals.empty());
        EXPECT_EQ(portals[0].exit, c.exit) << format("% to %", c.from, c.to);
        EXPECT_EQ(portals[0].entry, c.entry) << format("% to %", c.from, c.to);
    }
    EXPECT_TRUE(find_portals_between_chunks({0, 0}, {0, 0}).empty());
    EXPECT_TRUE(find_portals_between_chunks({0, 0}, {1, 1}).empty());
    EXPECT_TRUE(find_portals_between_chunks({0, 0}, {2, 0}).empty());
    EXPECT_TRUE(find_portals_between_chunks({0, 0}, {-1, 0}).empty());
    EXPECT_EQ(chunk_path_h({0, 0}, {3, -4}), 5.0f);
}

TEST(ChunkRoute, RoutesGoAroundBordersWithoutPortalsAndNeverThroughCorners) {
    PathWorld world;
    world.ready_chunk({0, 0});
    world.ready_chunk({1, 1});
    EXPECT_FALSE(find_chunk_path({0, 0}, {1, 1}).ok);
    EXPECT_FALSE(generated_chunk_route_exists({0, 0}, {1, 1}));
    world.ready_chunk({1, 0}).generation_state = ChunkGenerationState::FINALIZING;
    EXPECT_FALSE(generated_chunk_route_exists({0, 0}, {1, 1}));
    EXPECT_FALSE(generated_chunk_route_exists({1, 0}, {1, 0}));

    // The east border of (0, 0) walled off: the route goes round by (0, 1) and (1, 1).
    get_chunk(chunk_key{1, 0})->generation_state = ChunkGenerationState::READY;
    note_chunk_traversal_opened(*get_chunk(chunk_key{1, 0}));
    world.ready_chunk({0, 1});
    for (s64 y = 0; y < 32; ++y) world.wall({31, y});
    ChunkRouteResult route = find_chunk_path({0, 0}, {1, 0});
    ASSERT_TRUE(route.ok);
    EXPECT_EQ(route.route, (ChunkRoute{{1, 0}, {1, 1}, {0, 1}, {0, 0}}));
    EXPECT_TRUE(generated_chunk_route_exists({0, 0}, {1, 0}));

    // A chunk is reachable from itself whenever it is READY, whatever its tiles.
    for (s64 y = 0; y < 32; ++y) {
        for (s64 x = 0; x < 32; ++x) world.water({x + 32, y + 32});
    }
    EXPECT_TRUE(generated_chunk_route_exists({1, 1}, {1, 1}));
}

// A route once found is remembered, but never believed after it closed.
TEST(ChunkRoute, AKnownRouteCountsOnlyWhileItStaysOpen) {
    PathWorld world;
    world.ready_chunks({0, 0}, {2, 0});
    EXPECT_TRUE(generated_chunk_route_exists({0, 0}, {2, 0}));
    get_chunk(chunk_key{1, 0})->generation_state = ChunkGenerationState::FINALIZING;
    EXPECT_FALSE(generated_chunk_route_exists({0, 0}, {2, 0}));
    get_chunk(chunk_key{1, 0})->generation_state = ChunkGenerationState::READY;
    note_chunk_traversal_opened(*get_chunk(chunk_key{1, 0}));
    EXPECT_TRUE(generated_chunk_route_exists({0, 0}, {2, 0}));
    for (s64 y = 0; y < 32; ++y) world.wall({63, y});
    EXPECT_FALSE(generated_chunk_route_exists({0, 0}, {2, 0}));
    EXPECT_TRUE(generated_chunk_route_exists({0, 0}, {1, 0}));
}

// A route found missing is not searched again, yet every way of opening one is seen: a chunk that
// becomes ready, a wall taken down.
TEST(ChunkRoute, AMissingRouteCountsOnlyUntilAWayOpens) {
    PathWorld world;
    world.ready_chunk({0, 0});
    world.ready_chunk({2, 0});
    EXPECT_FALSE(generated_chunk_route_exists({0, 0}, {2, 0}));
    world.ready_chunk({1, 0});
    EXPECT_TRUE(generated_chunk_route_exists({0, 0}, {2, 0}));

    std::vector<block_id> walls;
    for (s64 y = 0; y < 32; ++y) walls.push_back(world.wall({63, y}));
    EXPECT_FALSE(generated_chunk_route_exists({0, 0}, {2, 0}));
    EXPECT_FALSE(generated_chunk_route_exists({0, 0}, {2, 0}));
    ASSERT_TRUE(remove_block_from_world({63, 7}, walls[7]));
    EXPECT_TRUE(generated_chunk_route_exists({0, 0}, {2, 0}));
    world.wall({63, 7});
    EXPECT_FALSE(generated_chunk_route_exists({0, 0}, {2, 0}));
}

// A start walled off from every portal is refused at once, and then from memory; the wall taken
// down, or terrain opened with a note, the way is found. A way closed without a note still fails,
// after its searches.
TEST(ChunkRoute, AWayKnownClosedIsFoundOnceItOpens) {
    PathWorld world;
    world.ready_chunks({0, 0}, {1, 0});
    std::vector<block_id> walls;
    for (s64 y = 0; y < 32; ++y) walls.push_back(world.wall({20, y}));
    LogCapture log;
    EXPECT_FALSE(find_path({5, 7}, {40, 7}).ok);
    EXPECT_EQ(log.lines().back(), info("hierarchical path failed: no portal reachable start=(5, 7) end=(40, 7) "
                                       "from_chunk=(0, 0) to_chunk=(1, 0)"));
    EXPECT_FALSE(find_path({5, 7}, {40, 7}).ok);
    EXPECT_EQ(log.lines().back(), info("hierarchical path failed before: start=(5, 7) end=(40, 7) start_chunk=(0, 0) "
                                       "end_chunk=(1, 0)"));
    ASSERT_TRUE(remove_block_from_world({20, 7}, walls[7]));
    PathSearchResult opened = find_path({5, 7}, {40, 7});
    ASSERT_TRUE(opened.ok);
    EXPECT_NE(std::ranges::find(opened.path, world_tile{20, 7}), opened.path.end());

    world.water({20, 7});
    EXPECT_FALSE(find_path({5, 7}, {40, 7}).ok);
    get_chunk(chunk_key{0, 0})->tiles[7 * 32 + 20] = TILE_TYPE::GRASS;
    note_chunk_traversal_opened(*get_chunk(chunk_key{0, 0}));
    EXPECT_TRUE(find_path({5, 7}, {40, 7}).ok);
}

// A route found before serves again only while no way opened or closed: walled off, the path goes
// round through the next row of chunks; one wall taken down, it goes straight.
TEST(ChunkRoute, ARouteFoundBeforeGivesWayOnceAShorterOneOpens) {
    PathWorld world;
    world.ready_chunks({0, 0}, {2, 1});
    std::vector<block_id> walls;
    for (s64 y = 0; y < 32; ++y) walls.push_back(world.wall({31, y}));
    LogCapture quiet;
    auto leaves_first_row = [](const Path& path) {
        return std::ranges::any_of(path, [](world_tile tile) { return tile.y >= 32; });
    };
    for (int ask = 0; ask < 2; ++ask) {
        PathSearchResult round = find_path({5, 5}, {70, 5});
        ASSERT_TRUE(round.ok);
        EXPECT_TRUE(leaves_first_row(round.path));
    }
    ASSERT_TRUE(remove_block_from_world({31, 5}, walls[5]));
    PathSearchResult straight = find_path({5, 5}, {70, 5});
    ASSERT_TRUE(straight.ok);
    EXPECT_FALSE(leaves_first_row(straight.path));
    world.wall({31, 5});
    PathSearchResult again = find_path({5, 5}, {70, 5});
    ASSERT_TRUE(again.ok);
    EXPECT_TRUE(leaves_first_row(again.path));
}

TEST(ChunkRoute, FindPathInsideOneChunkAndItsRefusals) {
    PathWorld world;
    world.paint({0, 0}, {".#~"});
    world.ready_chunk({1, 0}).generation_state = ChunkGenerationState::GENERATING_TILES;
    LogCapture log;

    PathSearchResult same = find_path({3, 3}, {3, 3});
    EXPECT_EQ(same.path, tiles({{3, 3}}));
    EXPECT_FALSE(find_path({2, 0}, {0, 0}).ok);
    EXPECT_FALSE(find_path({0, 0}, {1, 0}).ok);
    EXPECT_FALSE(find_path({0, 0}, {40, 0}).ok);
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  info("local path succeeded: start=(3, 3) end=(3, 3) chunk=(0, 0) tiles=1"),
                  info("path rejected: start tile has no traversable generated terrain start=(2, 0) end=(0, 0) "
                       "start_chunk=(0, 0) end_chunk=(0, 0)"),
                  info("path rejected: end tile is not traversable/generated start=(0, 0) end=(1, 0) "
                       "start_chunk=(0, 0) end_chunk=(0, 0)"),
                  info("path rejected: end tile is not traversable/generated start=(0, 0) end=(40, 0) "
                       "start_chunk=(0, 0) end_chunk=(1, 0)"),
              }));
}

TEST(ChunkRoute, FindPathCrossesABorderThroughTheEarliestOfTheCheapestPortals) {
    PathWorld world;
    world.ready_chunks({0, 0}, {1, 0});
    world.wall({31, 10});
    LogCapture log;
    // The straight portal is walled; the portals above and below cost the same and the one of
    // lower coordinate wins.
    PathSearchResult result = find_path({30, 10}, {33, 10});
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.path, tiles({{33, 10}, {32, 9}, {31, 9}, {30, 10}}));
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  info("hierarchical chunk route: start=(30, 10) end=(33, 10) start_chunk=(0, 0) end_chunk=(1, 0) "
                       "chunks=2"),
                  info("portal stitch: from_chunk=(0, 0) to_chunk=(1, 0) current=(30, 10) exit=(31, 9) "
                       "entry=(32, 9) local_len=2 portals=31"),
                  info("hierarchical path succeeded: start=(30, 10) end=(33, 10) chunks=2 tiles=4"),
              }));

    // Across several chunks the path is one walk from start to end.
    world.ready_chunks({-2, -1}, {2, 2});
    for (s64 y = 10; y < 20; ++y) {
        for (s64 x = 10; x < 20; ++x) world.water({x, y});
    }
    PathSearchResult far = find_path({-40, -20}, {70, 80});
    ASSERT_TRUE(far.ok);
    expect_walkable(far.path, {-40, -20}, {70, 80});
}

TEST(ChunkRoute, TheChoiceAtABorderIsFinalEvenWhereADetourExists) {
    PathWorld world;
    world.ready_chunks({0, 0}, {2, 1});
    // Chunk (1, 0) is split by a river; the detour through row 1 is never tried. No portal of the
    // second border lies on the near bank, so the steps fail before any search.
    for (s64 y = 0; y < 32; ++y) world.water({47, y});
    LogCapture log;
    EXPECT_FALSE(find_path({5, 5}, {70, 5}).ok);
    std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], info("hierarchical path failed: no portal reachable start=(5, 5) end=(70, 5) "
                             "from_chunk=(1, 0) to_chunk=(2, 0)"));

    // The end cut off from the border inside its own chunk.
    log.clear();
    EXPECT_FALSE(find_path({5, 5}, {50, 5}).ok);
    lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), info("hierarchical path failed: end cut off from the portals start=(5, 5) end=(50, 5) "
                                 "end_chunk=(1, 0)"));
}

// The river has a ford at row 1, reached only from a pocket north of a pond: a portal into the
// pocket leads on, so the border steps run, yet the cheapest portal is the straight one south of
// the pond and the second border fails from the tile it reached.
TEST(ChunkRoute, TheChoiceAtABorderIsFinalWhenAnotherPortalLeadsOn) {
    PathWorld world;
    world.ready_chunks({0, 0}, {2, 1});
    for (s64 y = 0; y < 32; ++y) {
        if (y != 1) world.water({47, y});
    }
    for (s64 x = 32; x < 47; ++x) world.water({x, 3});
    LogCapture log;
    EXPECT_FALSE(find_path({5, 5}, {70, 5}).ok);
    std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], info("portal stitch: from_chunk=(0, 0) to_chunk=(1, 0) current=(5, 5) exit=(31, 5) "
                             "entry=(32, 5) local_len=27 portals=31"));
    EXPECT_EQ(lines[3], info("hierarchical path failed: no local portal segment start=(5, 5) end=(70, 5) "
                             "current=(32, 5) from_chunk=(1, 0) to_chunk=(2, 0)"));
    // From inside the pocket the way over the ford is found.
    EXPECT_TRUE(find_path({40, 1}, {70, 5}).ok);
}

// Skipping portals that cannot win picks the very portal and segment that searching all of them does.
TEST(ChunkRoute, ThePortalChoiceMatchesSearchingEveryPortal) {
    PathWorld world;
    world.ready_chunks({0, 0}, {1, 0});
    std::mt19937 random(11);
    std::uniform_int_distribution<s64> coordinate(0, 31);
    for (int i = 0; i < 300; ++i) {
        world_tile tile{coordinate(random) + (i % 2) * 32, coordinate(random)};
        if (i % 3 == 0) {
            world.water(tile);
        } else if (!get_block_occupant_id(get_chunk_of_tile(tile), tile)) {
            world.wall(tile);
        }
    }
    LogCapture quiet;
    for (int pair = 0; pair < 60; ++pair) {
        world_tile current{coordinate(random), coordinate(random)};
        world_tile target{32 + coordinate(random), coordinate(random)};
        PortalSegmentResult expected = reference_choice(current, {0, 0}, {1, 0}, target);
        PortalSegmentResult chosen = choose_portal_segment(current, {0, 0}, {1, 0}, target);
        EXPECT_EQ(chosen.ok, expected.ok) << format("% to %", current, target);
        EXPECT_EQ(chosen.segment, expected.segment) << format("% to %", current, target);
        EXPECT_EQ(chosen.entry, expected.entry) << format("% to %", current, target);
    }
}

// Rivers with fords and walls over six chunks: the routes and paths are those of the searches as
// written down, portal by portal, ties included; asked again, from what the searches remember, and
// once walls have come and gone, they still are.
// A grid of chunks whose borders are walled off at random, some whole, some with a gap: the chunk
// search finds the very routes of the search as written down, ties and all, in both directions.
TEST(ChunkRoute, TheChunkSearchMatchesTheSearchAsWrittenDownOnRandomBorders) {
    constexpr s64 side = 8;
    PathWorld world;
    world.ready_chunks({0, 0}, {side - 1, side - 1});
    std::mt19937 random(11);
    std::uniform_int_distribution<int> kind_of(0, 3);  // 0 and 1 whole, 2 with a gap, 3 open
    std::uniform_int_distribution<s64> gap_of(0, chunk_side_tiles - 1);
    for (s64 cy = 0; cy < side; ++cy) {
        for (s64 cx = 0; cx < side; ++cx) {
            for (const bool east : {true, false}) {
                const int kind = kind_of(random);
                if (kind == 3) continue;
                const s64 gap = kind == 2 ? gap_of(random) : -1;
                for (s64 i = 0; i < chunk_side_tiles; ++i) {
                    if (i == gap) continue;
                    world.water(
                        east ? world_tile{cx * chunk_side_tiles + chunk_side_tiles - 1, cy * chunk_side_tiles + i}
                             : world_tile{cx * chunk_side_tiles + i, cy * chunk_side_tiles + chunk_side_tiles - 1});
                }
            }
        }
    }
    std::uniform_int_distribution<s64> chunk_of(0, side - 1);
    LogCapture quiet;
    int found = 0;
    for (int pair = 0; pair < 300; ++pair) {
        const chunk_key from{chunk_of(random), chunk_of(random)};
        const chunk_key to{chunk_of(random), chunk_of(random)};
        const ChunkRoute expected = reference_route(from, to);
        EXPECT_EQ(find_chunk_path(from, to).route, expected) << format("% to %", from, to);
        found += expected.empty() ? 0 : 1;
    }
    // Both outcomes occur often enough for the comparison to mean something.
    EXPECT_GT(found, 30);
    EXPECT_LT(found, 270);
}

TEST(ChunkRoute, FindPathMatchesTheBorderStepsOnRandomMaps) {
    PathWorld world;
    world.ready_chunks({0, 0}, {2, 1});
    std::mt19937 random(3);
    std::uniform_int_distribution<s64> x_of(0, 95);
    std::uniform_int_distribution<s64> y_of(0, 63);
    std::uniform_int_distribution<s64> length_of(4, 40);
    for (int river = 0; river < 40; ++river) {
        world_tile at{x_of(random), y_of(random)};
        const bool across = river % 2 == 0;
        for (s64 step = length_of(random); step > 0 && at.x < 96 && at.y < 64; --step) {
            if (step % 9 != 0) world.water(at);
            (across ? at.x : at.y) += 1;
        }
    }
    std::vector<std::pair<world_tile, block_id>> walls;
    auto add_walls = [&](int count) {
        for (int i = 0; i < count; ++i) {
            world_tile tile{x_of(random), y_of(random)};
            if (!get_block_occupant_id(get_chunk_of_tile(tile), tile)) walls.push_back({tile, world.wall(tile)});
        }
    };
    add_walls(300);
    std::vector<std::pair<world_tile, world_tile>> pairs;
    for (int pair = 0; pair < 150; ++pair)
        pairs.push_back({{x_of(random), y_of(random)}, {x_of(random), y_of(random)}});
    LogCapture quiet;
    auto expect_reference_paths = [&](const char* when) {
        int found = 0;
        for (const auto& [start, end] : pairs) {
            const chunk_key from = chunk_key_of_tile(start, 0);
            const chunk_key to = chunk_key_of_tile(end, 0);
            EXPECT_EQ(find_chunk_path(from, to).route, reference_route(from, to)) << format("% % to %", when, from, to);
            const PathSearchResult expected = reference_path(start, end);
            const PathSearchResult path = find_path(start, end);
            EXPECT_EQ(path.ok, expected.ok) << format("% % to %", when, start, end);
            EXPECT_EQ(path.path, expected.path) << format("% % to %", when, start, end);
            found += expected.ok ? 1 : 0;
        }
        return found;
    };
    const int found = expect_reference_paths("first");
    // Both outcomes occur often enough for the comparison to mean something.
    EXPECT_GT(found, 30);
    EXPECT_LT(found, 130);
    expect_reference_paths("asked again");
    for (std::size_t i = 0; i < walls.size(); i += 4) {
        ASSERT_TRUE(remove_block_from_world(walls[i].first, walls[i].second));
    }
    add_walls(60);
    expect_reference_paths("walls changed");
}

// Group threads search at once over the same chunks: each search keeps to its own scratch state and
// finds what it finds alone.
TEST(ChunkRoute, SearchesOnSeveralThreadsFindWhatOneFindsAlone) {
    PathWorld world;
    world.ready_chunks({0, 0}, {2, 1});
    std::mt19937 random(5);
    std::uniform_int_distribution<s64> x_of(0, 95);
    std::uniform_int_distribution<s64> y_of(0, 63);
    for (int i = 0; i < 500; ++i) {
        world_tile tile{x_of(random), y_of(random)};
        if (!get_block_occupant_id(get_chunk_of_tile(tile), tile)) world.wall(tile);
    }
    std::vector<std::pair<world_tile, world_tile>> pairs;
    std::vector<PathSearchResult> alone;
    LogCapture quiet;
    while (pairs.size() < 40) {
        world_tile start{x_of(random), y_of(random)};
        world_tile end{x_of(random), y_of(random)};
        pairs.push_back({start, end});
        alone.push_back(find_path(start, end));
    }
    std::vector<std::vector<PathSearchResult>> found(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < found.size(); ++t) {
        threads.emplace_back([&, t] {
            for (std::size_t i = 0; i < pairs.size(); ++i) {
                const auto& [start, end] = pairs[(i + t * 5) % pairs.size()];
                found[t].push_back(find_path(start, end));
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (std::size_t t = 0; t < found.size(); ++t) {
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const PathSearchResult& expected = alone[(i + t * 5) % pairs.size()];
            EXPECT_EQ(found[t][i].ok, expected.ok);
            EXPECT_EQ(found[t][i].path, expected.path);
        }
    }
}
