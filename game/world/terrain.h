// Terrain: the tile type (WATER or GRASS) of every world tile, from five octaves of gradient noise
// plus a bell-shaped bump around world tile (0, 0). Pure functions of the tile alone, the same for
// every world seed and every run: any thread may call them.
//
// What must stay true: the result is exact to the bit, because clients compute the terrain
// themselves and stored rows name the ids of generated objects. Everything is 32-bit float
// arithmetic in the order written, except the bump's exponential, taken in 64-bit floats on the
// 32-bit argument and rounded back.
#pragma once

#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/world/chunk.h"

// Noise coordinates per world unit: one period of the first octave is 4096 units, four chunks.
inline constexpr f32 terrain_input_scale = 0x1p-12f;
// World units added to a tile's left (top) edge to find its sample point.
inline constexpr f32 terrain_sample_offset = 0.5f;
inline constexpr s32 terrain_octave_count = 5;
// Frequency multiplied, weight divided, per octave.
inline constexpr f32 terrain_octave_step = 2.0f;
inline constexpr f32 terrain_bump_height = 0.75f;
inline constexpr f32 terrain_bump_variance_tiles2 = 29127.111f;
// noise + bump at or above it is GRASS.
inline constexpr f32 terrain_grass_threshold = 0.0f;

// The noise coordinate of a tile coordinate: (f32(32 * t) + 0.5) * 2^-12.
f32 terrain_sample_coordinate(s64 tile_coordinate);
// The sum over k = 0..4 of noise2(x * 2^k, y * 2^k) / 2^k at the tile's sample point, in that order.
f32 terrain_octave_sum(world_tile tile);
// 0.75 * exp(-(dx^2 + dy^2) / (2 * 29127.111)), dx and dy in tiles from (0, 0).
f32 central_mountain_bump(world_tile tile);
// GRASS when octave_sum + bump >= 0, otherwise WATER.
TILE_TYPE terrain_type_from_noise(world_tile tile, f32 octave_sum);
// The terrain of any world tile, generated or not.
TILE_TYPE procedural_terrain_type(world_tile tile);

// Fills the chunk's 1024 tiles, four tiles of a row at a time; every tile gets exactly the type
// `procedural_terrain_type` gives its world tile. Writes nothing else of the chunk. Only the
// thread that generates the chunk may call it.
void generate_chunk_tiles(Chunk& chunk);
