#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "game/block/block_removal.h"
#include "game/world/chunk.h"
#include "game/world/chunk_regions.h"
#include "game/world/tile_geometry.h"
#include "support/path_world.h"

namespace {

constexpr std::array<vec2l, 4> sides{{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}};

// The tile of coordinate i along the side facing `direction`.
local_tile side_tile(vec2l direction, s64 i) {
    const s64 last = chunk_side_tiles - 1;
    if (direction.x == 1) return {last, i};
    if (direction.x == -1) return {0, i};
    if (direction.y == 1) return {i, last};
    return {i, 0};
}

// The side as the labels mark it: bit i set when the tile is in a region.
u32 labelled_side(const Chunk& chunk, vec2l direction) {
    ChunkRegionLabels labels{};
    EXPECT_TRUE(copy_chunk_regions(chunk, labels));
    u32 bits = 0;
    for (s64 i = 0; i < chunk_side_tiles; ++i) {
        const local_tile at = side_tile(direction, i);
        if (labels[static_cast<std::size_t>(at.y * chunk_side_tiles + at.x)] != 0) bits |= u32{1} << i;
    }
    return bits;
}

// The open sides, whether they are asked for before the labels or after them, are those the labels
// mark, also once walls on the sides are built and taken down again.
TEST(ChunkRegions, TheOpenSidesAreThoseTheLabelsMarkWhicheverIsAskedFirst) {
    PathWorld world;
    Chunk& first = world.ready_chunk({0, 0});
    Chunk& second = world.ready_chunk({1, 0});
    std::mt19937 random(5);
    std::uniform_int_distribution<s64> along(0, chunk_side_tiles - 1);
    std::uniform_int_distribution<int> edge(0, 3);
    for (Chunk* chunk : {&first, &second}) {
        for (int i = 0; i < 24; ++i) {
            const local_tile at = side_tile(sides[static_cast<std::size_t>(edge(random))], along(random));
            world.water(chunk_tile_to_world_tile(chunk->key, at, 0));
        }
    }
    std::vector<std::pair<world_tile, block_id>> walls;
    auto expect_sides = [&](const char* when) {
        for (const vec2l side : sides) {
            const u32 edges_first = chunk_open_edge_tiles(first, side);  // before its labels
            EXPECT_EQ(edges_first, labelled_side(first, side)) << when;
            const u32 labels_second = labelled_side(second, side);  // before its edges
            EXPECT_EQ(chunk_open_edge_tiles(second, side), labels_second) << when;
        }
    };
    expect_sides("painted");
    for (int i = 0; i < 16; ++i) {
        Chunk& chunk = i % 2 == 0 ? first : second;
        const world_tile tile = chunk_tile_to_world_tile(
            chunk.key, side_tile(sides[static_cast<std::size_t>(edge(random))], along(random)), 0);
        if (is_traversable(&chunk, world_tile_to_chunk_tile(tile, 0))) walls.push_back({tile, world.wall(tile)});
    }
    ASSERT_GT(walls.size(), 4u);
    expect_sides("walled");
    for (std::size_t i = 0; i < walls.size(); i += 2)
        ASSERT_TRUE(remove_block_from_world(walls[i].first, walls[i].second));
    expect_sides("some walls down");
}

// The regions as written down: a flood fill over the eight neighbours from each unlabelled open
// tile in index order, numbered as they are met.
ChunkRegionLabels flood_filled(const Chunk& chunk) {
    ChunkRegionLabels labels{};
    u16 next = 0;
    for (s64 seed = 0; seed < chunk_tile_count; ++seed) {
        const local_tile at{seed % chunk_side_tiles, seed / chunk_side_tiles};
        if (labels[static_cast<std::size_t>(seed)] != 0 || !is_traversable(&chunk, at)) continue;
        next += 1;
        std::vector<local_tile> pending{at};
        labels[static_cast<std::size_t>(seed)] = next;
        while (!pending.empty()) {
            const local_tile tile = pending.back();
            pending.pop_back();
            for (s64 dy = -1; dy <= 1; ++dy) {
                for (s64 dx = -1; dx <= 1; ++dx) {
                    const local_tile near{tile.x + dx, tile.y + dy};
                    if (near.x < 0 || near.y < 0 || near.x >= chunk_side_tiles || near.y >= chunk_side_tiles) continue;
                    u16& label = labels[static_cast<std::size_t>(near.y * chunk_side_tiles + near.x)];
                    if (label != 0 || !is_traversable(&chunk, near)) continue;
                    label = next;
                    pending.push_back(near);
                }
            }
        }
    }
    return labels;
}

// Random chunks from nearly open to nearly closed, with walls and water, so that regions meet only
// at corners, wind round each other and fill whole rows: the labels are those of the flood fill,
// numbers included.
TEST(ChunkRegions, TheLabelsAreThoseOfTheFloodFill) {
    PathWorld world;
    std::mt19937 random(9);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    s64 compared = 0;
    for (const double closed : {0.1, 0.35, 0.45, 0.55, 0.8}) {
        for (s64 n = 0; n < 4; ++n) {
            Chunk& chunk = world.ready_chunk({compared, 0});
            for (s64 y = 0; y < chunk_side_tiles; ++y) {
                for (s64 x = 0; x < chunk_side_tiles; ++x) {
                    if (unit(random) >= closed) continue;
                    const world_tile tile = chunk_tile_to_world_tile(chunk.key, {x, y}, 0);
                    if (unit(random) < 0.5) {
                        world.water(tile);
                    } else {
                        world.wall(tile);
                    }
                }
            }
            ChunkRegionLabels labels{};
            ASSERT_TRUE(copy_chunk_regions(chunk, labels));
            EXPECT_EQ(labels, flood_filled(chunk)) << "closed " << closed << " chunk " << n;
            ++compared;
        }
    }
}

}  // namespace
