#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/format.h"
#include "game/block/block_removal.h"
#include "game/navigation/tile_path.h"
#include "game/navigation/tile_path_memory.h"
#include "game/world/chunk.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"
#include "support/log_capture.h"
#include "support/path_world.h"

namespace {

struct PlacedWall {
    world_tile tile{};
    block_id id{};
};

void expect_same_answers(const std::vector<std::pair<world_tile, world_tile>>& pairs, const char* when) {
    for (const auto& [start, goal] : pairs) {
        const PathSearchResult plain = a_star(start, goal);
        // The first call may search, the second answers from the memory; both must be the plain one.
        for (int ask = 0; ask < 2; ++ask) {
            const PathSearchResult remembered = remembered_a_star(start, goal);
            EXPECT_EQ(remembered.ok, plain.ok) << format("% % to %, ask %", when, start, goal, ask);
            EXPECT_EQ(remembered.path, plain.path) << format("% % to %, ask %", when, start, goal, ask);
        }
    }
}

}  // namespace

// Walls come and go and water spreads between the rounds: every remembered answer is the one the
// search gives on the map as it stands, found paths, failures and ties alike.
TEST(TilePathMemory, AnswersAsTheSearchDoesWhileTheMapChanges) {
    PathWorld world;
    world.ready_chunks({0, 0}, {1, 0});
    std::mt19937 random(17);
    std::uniform_int_distribution<s64> coordinate(0, 31);
    std::uniform_int_distribution<s64> chunk_x(0, 1);
    auto random_tile = [&] { return world_tile{chunk_x(random) * 32 + coordinate(random), coordinate(random)}; };
    std::vector<PlacedWall> walls;
    auto add_walls = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const world_tile tile = random_tile();
            if (!get_block_occupant_id(get_chunk_of_tile(tile), tile) && is_traversable_generated_tile(tile)) {
                walls.push_back({tile, world.wall(tile)});
            }
        }
    };
    std::vector<std::pair<world_tile, world_tile>> pairs;
    for (int i = 0; i < 80; ++i) {
        const world_tile start = random_tile();
        const s64 base_x = chunk_key_of_tile(start, 0).x * 32;
        pairs.push_back({start, world_tile{base_x + coordinate(random), coordinate(random)}});
    }
    LogCapture quiet;
    add_walls(250);
    expect_same_answers(pairs, "first map");

    add_walls(60);
    expect_same_answers(pairs, "walls added");

    for (std::size_t i = 0; i < walls.size(); i += 3) ASSERT_TRUE(remove_block_from_world(walls[i].tile, walls[i].id));
    expect_same_answers(pairs, "walls removed");

    for (int i = 0; i < 40; ++i) world.water(random_tile());
    expect_same_answers(pairs, "water spread");
}

// A goal walled off from the start is refused without a search, quietly, where the search would
// expand every tile it reaches and give up with a warning; a chunk made anew at the same key after
// the world was emptied is searched anew.
TEST(TilePathMemory, AWalledOffGoalIsRefusedQuietlyAndANewChunkIsSearchedAnew) {
    {
        PathWorld world;
        for (world_tile wall : {world_tile{30, 30}, world_tile{31, 30}, world_tile{30, 31}}) world.wall(wall);
        LogCapture log;
        EXPECT_FALSE(remembered_a_star({0, 0}, {31, 31}).ok);
        EXPECT_TRUE(log.lines().empty());
    }
    PathWorld world;
    world.ready_chunk({0, 0});
    LogCapture log;
    const PathSearchResult found = remembered_a_star({0, 0}, {31, 31});
    EXPECT_TRUE(found.ok);
    EXPECT_EQ(found.path, a_star({0, 0}, {31, 31}).path);
    EXPECT_TRUE(log.lines().empty());
}
