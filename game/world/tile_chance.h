// World tile chances: per-tile numbers in [0, 1) that decide where chunk population puts trees, iron
// ore, bushes, cows and pigs. Each of channels 1 to 5 hashes the tile from its own seed, derived
// from the world seed, so population depends on the seed and the tile only, never on the order in
// which chunks are generated. Channel 0 is never set or used.
//
// Threads: `init_world_tile_chance` runs on the main thread before any generation worker starts;
// afterwards the seeds are only read, by every worker at once, without a lock.
#pragma once

#include <array>

#include "engine/types.h"
#include "engine/vector_math.h"

inline constexpr s64 world_tile_chance_channel_count = 6;
inline constexpr s64 tile_chance_tree_channel = 1;
inline constexpr s64 tile_chance_bush_channel = 2;
inline constexpr s64 tile_chance_cow_channel = 3;
inline constexpr s64 tile_chance_pig_channel = 4;
inline constexpr s64 tile_chance_ore_channel = 5;

// The seeds world generation reads: a copy of the server's world seed (1337 unless configured)
// and the channel seeds derived from it.
struct WorldGenerationSeeds {
    u64 world_seed = 1337;
    std::array<u64, world_tile_chance_channel_count> chance_seeds{};
};

extern constinit WorldGenerationSeeds world_generation_seeds;

// Takes the world seed and derives channels 1 to 5: seed[i] = FNV-1a 64 of the world seed then i,
// both as eight little-endian bytes. A changed seed takes effect only through this call.
void init_world_tile_chance(u64 world_seed);

// FNV-1a 64 of the tile's x then y (s64, little-endian) started from the channel's seed; the low
// 24 bits over 2^24, as a 32-bit float. A channel outside 0 to 5 is a fatal failure.
f32 world_tile_chance(world_tile tile, s64 channel);

// The same in two halves, for callers that ask many tiles of one column: the hash state after the
// channel's seed and the tile's x, then the chance of the tile at y in that column.
// world_tile_chance(t, c) == world_tile_chance_in_column(world_tile_chance_column(t.x, c), t.y).
u64 world_tile_chance_column(s64 tile_x, s64 channel);
f32 world_tile_chance_in_column(u64 column_state, s64 tile_y);
