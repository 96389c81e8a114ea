#include "game/world/terrain.h"

#include <cmath>

#include "game/noise/noise.h"

f32 terrain_sample_coordinate(s64 tile_coordinate) {
    // Wrapping multiplication: no s64 tile makes it undefined (loadable tiles are far from wrapping).
    s64 edge_units = static_cast<s64>(static_cast<u64>(tile_coordinate) * static_cast<u64>(tile_world_units));
    return (static_cast<f32>(edge_units) + terrain_sample_offset) * terrain_input_scale;
}

f32 terrain_octave_sum(world_tile tile) {
    f32 x = terrain_sample_coordinate(tile.x);
    f32 y = terrain_sample_coordinate(tile.y);
    f32 sum = noise2(x, y);
    f32 frequency = terrain_octave_step;
    for (s32 octave = 1; octave < terrain_octave_count; ++octave) {
        sum = sum + noise2(x * frequency, y * frequency) / frequency;
        frequency = frequency * terrain_octave_step;
    }
    return sum;
}

f32 central_mountain_bump(world_tile tile) {
    f32 dx = static_cast<f32>(tile.x - 0);
    f32 dy = static_cast<f32>(tile.y - 0);
    f32 d2 = dx * dx + dy * dy;
    f32 exponent = -d2 / (2.0f * terrain_bump_variance_tiles2);
    return terrain_bump_height * static_cast<f32>(std::exp(static_cast<f64>(exponent)));
}

TILE_TYPE terrain_type_from_noise(world_tile tile, f32 octave_sum) {
    f32 height = octave_sum + central_mountain_bump(tile);
    return height >= terrain_grass_threshold ? TILE_TYPE::GRASS : TILE_TYPE::WATER;
}

TILE_TYPE procedural_terrain_type(world_tile tile) {
    return terrain_type_from_noise(tile, terrain_octave_sum(tile));
}

namespace {

// The octave sums of four neighbouring tiles of one row, lane by lane the operations of
// terrain_octave_sum.
f32x4 octave_sums_x4(const f32x4& xs, f32 y) {
    f32x4 sums = noise2x4(xs, y);
    f32 frequency = terrain_octave_step;
    for (s32 octave = 1; octave < terrain_octave_count; ++octave) {
        f32x4 octave_values = noise2x4(scale4(xs, frequency), y * frequency);
        for (std::size_t lane = 0; lane < 4; ++lane) sums[lane] = sums[lane] + octave_values[lane] / frequency;
        frequency = frequency * terrain_octave_step;
    }
    return sums;
}

}  // namespace

void generate_chunk_tiles(Chunk& chunk) {
    for (s64 y = 0; y < chunk_side_tiles; ++y) {
        world_tile row_start = chunk_tile_to_world_tile(chunk.key, {0, y});
        f32 row_coordinate = terrain_sample_coordinate(row_start.y);
        for (s64 x = 0; x < chunk_side_tiles; x += 4) {
            f32x4 xs{};
            for (s64 lane = 0; lane < 4; ++lane)
                xs[static_cast<std::size_t>(lane)] = terrain_sample_coordinate(row_start.x + x + lane);
            f32x4 sums = octave_sums_x4(xs, row_coordinate);
            for (s64 lane = 0; lane < 4; ++lane) {
                world_tile tile = chunk_tile_to_world_tile(chunk.key, {x + lane, y});
                chunk.tiles[static_cast<std::size_t>(y * chunk_side_tiles + x + lane)] =
                    terrain_type_from_noise(tile, sums[static_cast<std::size_t>(lane)]);
            }
        }
    }
}
