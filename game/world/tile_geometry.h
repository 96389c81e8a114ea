// Tile and chunk geometry: the conversions between world positions (`world_pos`, 32 world units per
// tile at level 0), world tiles, chunk keys and the local tiles inside a chunk, with the distance,
// area and hash functions built on them. Pure functions over values: any thread may call them.
//
// What must stay true: a chunk key is the floor (towards minus infinity) of the tile divided by 32,
// never the truncated quotient, because keys reach stored rows and clients. No conversion overflows
// or is undefined for any s64 tile or any float (NaN and infinities included): results saturate,
// and a NaN position maps to the lowest tile, which lies in no loadable chunk.
#pragma once

#include <array>

#include "engine/types.h"
#include "engine/vector_math.h"

// Tiles per chunk side and per chunk at level 0, the only level the game uses.
inline constexpr s64 chunk_side_tiles = 32;
inline constexpr s64 chunk_tile_count = chunk_side_tiles * chunk_side_tiles;
// World units per tile at level 0; a chunk spans chunk_side_tiles * tile_world_units = 1024 units.
inline constexpr s64 tile_world_units = 32;

// The scale tables, indexed by a level from 0 to 5. A level outside them is a fatal failure.
inline constexpr s32 geometry_level_count = 6;
inline constexpr std::array<s64, geometry_level_count> level_tile_size_units{32, 64, 128, 256, 512, 1024};
inline constexpr std::array<s64, geometry_level_count> level_tiles_per_chunk_side{32, 16, 8, 4, 2, 1};

// A local tile: a tile's place inside its chunk, 0 to 31 on each axis.
using local_tile = vec2l;

// Each coordinate divided (in f32) by the level's tile size, floored, converted to s64.
world_tile world_to_tile(world_pos position, s32 level = 0);
// Floor division of each coordinate by the level's tiles per chunk side.
chunk_key chunk_key_of_tile(world_tile tile, s32 level = 0);
chunk_key world_to_chunk(world_pos position);
// The tile minus its level-0 chunk key times the level's tiles per side; asserts the result lies
// inside the chunk (at levels above 0 it mostly does not, which is why nothing uses them).
local_tile world_tile_to_chunk_tile(world_tile tile, s32 level = 0);
// key * tiles per side + local; asserts each local coordinate is in 0..31.
world_tile chunk_tile_to_world_tile(chunk_key key, local_tile local, s32 level = 0);

struct TileBounds {
    world_tile first{};
    world_tile last{};
};
// The inclusive tile range of a chunk: key * 32 to key * 32 + 31 on each axis.
TileBounds chunk_tile_bounds(chunk_key key);

// The tile's corner of smallest x and y.
world_pos tile_to_world(world_tile tile, s32 level = 0);
world_pos tile_to_world_center(world_tile tile, s32 level = 0);
// The middle of the tile's bottom edge (the edge of larger y).
world_pos tile_to_world_bottom_middle(world_tile tile, s32 level = 0);
world_pos chunk_tile_to_world(chunk_key key, local_tile local, s32 level = 0);

// Euclidean distance between two tiles; the differences are exact for any s64 coordinates.
f32 distance(world_tile a, world_tile b);
// Tiles of the inclusive rectangle with corners a and b in either order; saturates at the s64 maximum.
s64 area_tile_count(world_tile a, world_tile b);
// Both corners in one chunk and at most a chunk's worth of tiles: an area never crosses a chunk border.
bool area_command_allowed(world_tile start, world_tile end);

// 64-bit FNV-1a over x then y as little-endian bytes, folded to 32 bits; the hash of every tile-
// and chunk-keyed table.
constexpr u32 hash_chunk_key(chunk_key key) {
    return hash_vec2l(key);
}
constexpr u32 hash_world_tile(world_tile tile) {
    return hash_vec2l(tile);
}
constexpr u32 hash_local_tile(local_tile tile) {
    return hash_vec2l(tile);
}
