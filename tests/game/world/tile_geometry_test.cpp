#include "game/world/tile_geometry.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

constexpr s64 s64_min = std::numeric_limits<s64>::min();
constexpr s64 s64_max = std::numeric_limits<s64>::max();

TEST(TileGeometry, PositionsFloorIntoTilesAndChunks) {
    struct Case {
        world_pos position;
        world_tile tile;
        chunk_key chunk;
    };
    const Case cases[] = {
        {{32.0f, 0.0f}, {1, 0}, {0, 0}},    {{-0.5f, 0.0f}, {-1, 0}, {-1, 0}},       {{-32.0f, 0.0f}, {-1, 0}, {-1, 0}},
        {{-0.01f, 0.0f}, {-1, 0}, {-1, 0}}, {{1023.99f, 1024.0f}, {31, 32}, {0, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(world_to_tile(c.position), c.tile) << c.position.x << "," << c.position.y;
        EXPECT_EQ(world_to_chunk(c.position), c.chunk) << c.position.x << "," << c.position.y;
    }
}

TEST(TileGeometry, ChunkKeysAreFlooredNotTruncated) {
    const std::pair<s64, s64> cases[] = {{-1, -1}, {-32, -1}, {-33, -2}, {31, 0}, {32, 1}, {0, 0}};
    for (auto [tile, key] : cases) {
        EXPECT_EQ(chunk_key_of_tile({tile, 0}).x, key) << tile;
    }
    EXPECT_EQ(chunk_key_of_tile({-32, -33}), (chunk_key{-1, -2}));
    EXPECT_EQ(world_tile_to_chunk_tile({-32, -33}), (local_tile{0, 31}));
    EXPECT_EQ(chunk_tile_to_world_tile({-1, -2}, {0, 31}), (world_tile{-32, -33}));
    EXPECT_EQ(world_tile_to_chunk_tile({-1, 33}), (local_tile{31, 1}));
}

TEST(TileGeometry, BoundsCentresAndCorners) {
    TileBounds bounds = chunk_tile_bounds({-1, 0});
    EXPECT_EQ(bounds.first, (world_tile{-32, 0}));
    EXPECT_EQ(bounds.last, (world_tile{-1, 31}));
    EXPECT_EQ(tile_to_world_center({0, 0}), (world_pos{16, 16}));
    EXPECT_EQ(tile_to_world_bottom_middle({0, 0}), (world_pos{16, 32}));
    EXPECT_EQ(tile_to_world({-2, 3}), (world_pos{-64, 96}));
    EXPECT_EQ(chunk_tile_to_world({-1, 2}, {3, 4}), (world_pos{-29 * 32, 68 * 32}));
}

TEST(TileGeometry, AreasStayInsideOneChunk) {
    EXPECT_EQ(area_tile_count({5, 5}, {2, 3}), 12);
    EXPECT_TRUE(area_command_allowed({0, 0}, {31, 31}));
    EXPECT_FALSE(area_command_allowed({31, 0}, {32, 0}));
    EXPECT_FALSE(area_command_allowed({-1, 5}, {0, 5}));
    EXPECT_EQ(distance(world_tile{0, 0}, world_tile{3, -4}), 5.0f);
}

// No overflow and no undefined conversion at the ends of the ranges: the results saturate.
TEST(TileGeometry, ExtremeTilesAndFloatsSaturate) {
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    const f32 inf = std::numeric_limits<f32>::infinity();
    EXPECT_EQ(world_to_tile({nan, 1e30f}), (world_tile{s64_min, s64_max}));
    EXPECT_EQ(world_to_tile({-inf, inf}), (world_tile{s64_min, s64_max}));
    EXPECT_EQ(world_to_chunk({nan, nan}), (chunk_key{s64_min / 32, s64_min / 32}));

    EXPECT_EQ(chunk_key_of_tile({s64_min, s64_max}), (chunk_key{s64_min / 32, s64_max / 32}));
    EXPECT_EQ(world_tile_to_chunk_tile({s64_min, s64_max}), (local_tile{0, 31}));
    TileBounds last = chunk_tile_bounds({s64_max / 32, s64_min / 32});
    EXPECT_EQ(last.last.x, s64_max);
    EXPECT_EQ(last.first.y, s64_min);
    EXPECT_EQ(chunk_tile_bounds({s64_max, s64_min}).last, (world_tile{s64_max, s64_min}));
    EXPECT_EQ(chunk_tile_to_world_tile({s64_max, s64_min}, {31, 0}), (world_tile{s64_max, s64_min}));

    EXPECT_EQ(area_tile_count({s64_min, s64_min}, {s64_max, s64_max}), s64_max);
    EXPECT_EQ(area_tile_count({s64_min, 0}, {s64_max, 0}), s64_max);
    EXPECT_FALSE(area_command_allowed({s64_min, 0}, {s64_max, 0}));
    // 0 - s64 min does not fit in s64; the difference is exact before it becomes a float.
    EXPECT_EQ(distance(world_tile{s64_min, 0}, world_tile{0, 0}), 9223372036854775808.0f);
}

TEST(TileGeometryDeathTest, LevelsOutsideTheTablesAndForeignLocalTilesStop) {
    EXPECT_DEATH(world_to_tile({0, 0}, 6), "geometry level 6");
    EXPECT_DEATH(chunk_key_of_tile({0, 0}, -1), "geometry level -1");
    EXPECT_DEATH(chunk_tile_to_world_tile({0, 0}, {32, 0}), "outside its chunk");
    // Coarser levels combine the level-0 key with fewer tiles per side: most tiles fall outside.
    EXPECT_DEATH(world_tile_to_chunk_tile({20, 0}, 1), "outside level 1");
}

TEST(TileGeometry, HashesAreTheTileKeyHash) {
    EXPECT_EQ(hash_chunk_key({0, 0}), 0xE8DF7BDCu);
    EXPECT_EQ(hash_world_tile({3, -7}), hash_local_tile({3, -7}));
}

}  // namespace
