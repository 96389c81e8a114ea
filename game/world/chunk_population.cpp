#include "game/world/chunk_population.h"

#include <array>

#include "game/block/block_spawn.h"
#include "game/block/bush.h"
#include "game/block/iron_ore.h"
#include "game/block/tree.h"
#include "game/entity/cow.h"
#include "game/entity/entity_spawn.h"
#include "game/entity/pig.h"
#include "game/world/chunk.h"
#include "game/world/terrain.h"
#include "game/world/tile_chance.h"
#include "game/world/tile_geometry.h"

namespace {

// The terrain of the chunk and of the ring of tiles around it. The chunk's own tiles are its
// generated terrain, equal to the terrain rule; the ring lies in other chunks, generated or not,
// and each of its tiles is computed by the rule at most once, when a tree candidate asks for it.
// NONE marks a ring tile not computed yet.
struct TerrainWindow {
    static constexpr s64 side = chunk_side_tiles + 2;
    world_tile origin{};  // the world tile of window cell (0, 0)
    std::array<TILE_TYPE, side * side> tiles{};

    explicit TerrainWindow(const Chunk& chunk)
        : origin{chunk.key.x * chunk_side_tiles - 1, chunk.key.y * chunk_side_tiles - 1} {
        for (s64 y = 0; y < chunk_side_tiles; ++y) {
            for (s64 x = 0; x < chunk_side_tiles; ++x) {
                tiles[cell(x + 1, y + 1)] = chunk.tiles[static_cast<std::size_t>(y * chunk_side_tiles + x)];
            }
        }
    }

    static std::size_t cell(s64 x, s64 y) { return static_cast<std::size_t>(y * side + x); }

    TILE_TYPE at(world_tile tile) {
        TILE_TYPE& known = tiles[cell(tile.x - origin.x, tile.y - origin.y)];
        if (known == TILE_TYPE::NONE) known = procedural_terrain_type(tile);
        return known;
    }
};

// The tile chances of the chunk's columns: each channel's hash state after the seed and a column's
// x, so a tile's chance costs only its y.
struct ColumnChances {
    std::array<std::array<u64, chunk_side_tiles>, world_tile_chance_channel_count> columns{};
    s64 first_x = 0;

    explicit ColumnChances(chunk_key key) : first_x(key.x * chunk_side_tiles) {
        for (s64 channel = 1; channel < world_tile_chance_channel_count; ++channel) {
            for (s64 x = 0; x < chunk_side_tiles; ++x) {
                columns[static_cast<std::size_t>(channel)][static_cast<std::size_t>(x)] =
                    world_tile_chance_column(first_x + x, channel);
            }
        }
    }

    f32 chance(world_tile tile, s64 channel) const {
        u64 column = columns[static_cast<std::size_t>(channel)][static_cast<std::size_t>(tile.x - first_x)];
        return world_tile_chance_in_column(column, tile.y);
    }
};

bool next_to_water(TerrainWindow& window, world_tile tile) {
    for (s64 dy = -1; dy <= 1; ++dy) {
        for (s64 dx = -1; dx <= 1; ++dx) {
            if (dx == 0 && dy == 0) continue;
            if (window.at({tile.x + dx, tile.y + dy}) == TILE_TYPE::WATER) return true;
        }
    }
    return false;
}

// The three block rules in order; the first that fits the free tile is placed, so once a block
// stands there the later rules are not asked (their additions could only be refused).
void place_generated_blocks(Chunk& chunk, TerrainWindow& window, const ColumnChances& chances, world_tile tile) {
    // The chance is the cheap test, so the neighbours are looked at only when it passes.
    if (chances.chance(tile, tile_chance_tree_channel) > tree_chance_threshold && !next_to_water(window, tile) &&
        add_generated_block_to_chunk<Tree>(&chunk, tile)) {
        return;
    }
    if (chances.chance(tile, tile_chance_ore_channel) > ore_chance_threshold &&
        add_generated_block_to_chunk<IronOre>(&chunk, tile)) {
        return;
    }
    if (chances.chance(tile, tile_chance_bush_channel) > bush_chance_threshold) {
        add_generated_block_to_chunk<Bush>(&chunk, tile);
    }
}

// Animals only on a tile no block took; a cow and a pig may share one.
void propose_generated_animals(Chunk& chunk, EntityStorage* generated_entities, const ColumnChances& chances,
                               world_tile tile) {
    const bool occupied = block_tile_is_occupied(&chunk, tile);
    if (occupied) return;
    const world_pos centre = tile_to_world_center(tile);
    if (chances.chance(tile, tile_chance_cow_channel) > cow_chance_threshold) {
        add_generated_entity_to_storage(Tag<Cow>{}, generated_entities, centre);
    }
    if (chances.chance(tile, tile_chance_pig_channel) > pig_chance_threshold) {
        add_generated_entity_to_storage(Tag<Pig>{}, generated_entities, centre);
    }
}

}  // namespace

void populate_authoritative_generated_chunk(Chunk* chunk, EntityStorage* generated_entities) {
    if (!chunk) return;
    TerrainWindow window(*chunk);
    const ColumnChances chances(chunk->key);
    for (s64 y = 0; y < chunk_side_tiles; ++y) {
        for (s64 x = 0; x < chunk_side_tiles; ++x) {
            if (get_local_tile(*chunk, {x, y}) != TILE_TYPE::GRASS) continue;
            const world_tile tile = chunk_tile_to_world_tile(chunk->key, {x, y});
            place_generated_blocks(*chunk, window, chances, tile);
            propose_generated_animals(*chunk, generated_entities, chances, tile);
        }
    }
}
