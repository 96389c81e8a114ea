#include "game/world/tile_chance.h"

#include "engine/assert.h"
#include "engine/fnv1a.h"

constinit WorldGenerationSeeds world_generation_seeds{};

void init_world_tile_chance(u64 world_seed) {
    world_generation_seeds.world_seed = world_seed;
    for (s64 channel = 1; channel < world_tile_chance_channel_count; ++channel) {
        u64 state = fnv1a64_add_u64(fnv1a64_offset_basis, world_seed);
        world_generation_seeds.chance_seeds[static_cast<std::size_t>(channel)] =
            fnv1a64_add_u64(state, static_cast<u64>(channel));
    }
}

u64 world_tile_chance_column(s64 tile_x, s64 channel) {
    ASSERT(channel >= 0 && channel < world_tile_chance_channel_count, "tile chance channel % out of range", channel);
    u64 state = world_generation_seeds.chance_seeds[static_cast<std::size_t>(channel)];
    return fnv1a64_add_u64(state, static_cast<u64>(tile_x));
}

f32 world_tile_chance_in_column(u64 column_state, s64 tile_y) {
    constexpr u64 chance_bits_mask = 0xFFFFFF;
    constexpr f32 chance_steps = 16777216.0f;  // 2^24
    u64 state = fnv1a64_add_u64(column_state, static_cast<u64>(tile_y));
    return static_cast<f32>(state & chance_bits_mask) / chance_steps;
}

f32 world_tile_chance(world_tile tile, s64 channel) {
    return world_tile_chance_in_column(world_tile_chance_column(tile.x, channel), tile.y);
}
