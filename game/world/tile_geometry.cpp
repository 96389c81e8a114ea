#include "game/world/tile_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/assert.h"

namespace {

constexpr s64 s64_min = std::numeric_limits<s64>::min();
constexpr s64 s64_max = std::numeric_limits<s64>::max();

void assert_level(s32 level) {
    ASSERT(level >= 0 && level < geometry_level_count, "geometry level % outside 0 to 5", level);
}

s64 tiles_per_side(s32 level) {
    assert_level(level);
    return level_tiles_per_chunk_side[static_cast<std::size_t>(level)];
}

s64 tile_size(s32 level) {
    assert_level(level);
    return level_tile_size_units[static_cast<std::size_t>(level)];
}

// A floored float as s64: saturates beyond the range, and NaN reads as the lowest value, a tile in
// no loadable chunk.
s64 saturating_floor_to_s64(f32 value) {
    if (std::isnan(value)) {
        return s64_min;
    }
    f32 floored = std::floor(value);
    // 2^63 is exactly representable in f32; anything at or above it does not fit.
    constexpr f32 two_pow_63 = 9223372036854775808.0f;
    if (floored >= two_pow_63) {
        return s64_max;
    }
    if (floored < -two_pow_63) {
        return s64_min;
    }
    return static_cast<s64>(floored);
}

s64 floor_divide(s64 t, s64 n) {
    return t >= 0 ? t / n : (t + 1) / n - 1;
}

s64 saturate(__int128 value) {
    if (value > s64_max) {
        return s64_max;
    }
    if (value < s64_min) {
        return s64_min;
    }
    return static_cast<s64>(value);
}

// key * n + local without overflow: a key that no s64 tile has saturates.
s64 chunk_origin_plus(s64 key, s64 n, s64 local) {
    return saturate(static_cast<__int128>(key) * n + local);
}

}  // namespace

world_tile world_to_tile(world_pos position, s32 level) {
    f32 size = static_cast<f32>(tile_size(level));
    return {saturating_floor_to_s64(position.x / size), saturating_floor_to_s64(position.y / size)};
}

chunk_key chunk_key_of_tile(world_tile tile, s32 level) {
    s64 n = tiles_per_side(level);
    return {floor_divide(tile.x, n), floor_divide(tile.y, n)};
}

chunk_key world_to_chunk(world_pos position) {
    return chunk_key_of_tile(world_to_tile(position, 0), 0);
}

local_tile world_tile_to_chunk_tile(world_tile tile, s32 level) {
    s64 n = tiles_per_side(level);
    chunk_key key = chunk_key_of_tile(tile, 0);
    // |key * n| <= |tile| + 31 and the difference is within a chunk's span of the tile: exact in 128 bits.
    local_tile local{saturate(static_cast<__int128>(tile.x) - static_cast<__int128>(key.x) * n),
                     saturate(static_cast<__int128>(tile.y) - static_cast<__int128>(key.y) * n)};
    ASSERT(local.x >= 0 && local.x < n && local.y >= 0 && local.y < n, "local tile % of tile % outside level %", local,
           tile, level);
    return local;
}

world_tile chunk_tile_to_world_tile(chunk_key key, local_tile local, s32 level) {
    ASSERT(local.x >= 0 && local.x < chunk_side_tiles && local.y >= 0 && local.y < chunk_side_tiles,
           "local tile % outside its chunk", local);
    s64 n = tiles_per_side(level);
    return {chunk_origin_plus(key.x, n, local.x), chunk_origin_plus(key.y, n, local.y)};
}

TileBounds chunk_tile_bounds(chunk_key key) {
    // key * 32 + 31 rather than (key + 1) * 32 - 1: the last chunk's end is s64 max, not an overflow.
    return {{chunk_origin_plus(key.x, chunk_side_tiles, 0), chunk_origin_plus(key.y, chunk_side_tiles, 0)},
            {chunk_origin_plus(key.x, chunk_side_tiles, chunk_side_tiles - 1),
             chunk_origin_plus(key.y, chunk_side_tiles, chunk_side_tiles - 1)}};
}

world_pos tile_to_world(world_tile tile, s32 level) {
    f32 size = static_cast<f32>(tile_size(level));
    return {static_cast<f32>(tile.x) * size, static_cast<f32>(tile.y) * size};
}

world_pos tile_to_world_center(world_tile tile, s32 level) {
    f32 size = static_cast<f32>(tile_size(level));
    f32 half = size / 2.0f;
    return {static_cast<f32>(tile.x) * size + half, static_cast<f32>(tile.y) * size + half};
}

world_pos tile_to_world_bottom_middle(world_tile tile, s32 level) {
    world_pos center = tile_to_world_center(tile, level);
    f32 half = static_cast<f32>(tile_size(level)) / 2.0f;
    return {center.x, center.y + half};
}

world_pos chunk_tile_to_world(chunk_key key, local_tile local, s32 level) {
    f32 side = static_cast<f32>(tiles_per_side(level));
    f32 size = static_cast<f32>(tile_size(level));
    return {(static_cast<f32>(key.x) * side + static_cast<f32>(local.x)) * size,
            (static_cast<f32>(key.y) * side + static_cast<f32>(local.y)) * size};
}

f32 distance(world_tile a, world_tile b) {
    // The difference of two s64 needs 65 bits; it is exact in 128 before the float conversion.
    f32 dx = static_cast<f32>(static_cast<__int128>(b.x) - a.x);
    f32 dy = static_cast<f32>(static_cast<__int128>(b.y) - a.y);
    return length(make_vec2(dx, dy));
}

s64 area_tile_count(world_tile a, world_tile b) {
    __int128 width = static_cast<__int128>(std::max(a.x, b.x)) - std::min(a.x, b.x) + 1;
    __int128 height = static_cast<__int128>(std::max(a.y, b.y)) - std::min(a.y, b.y) + 1;
    // Each side is below 2^64 + 1, so the product may overflow even 128 bits: test the sides first.
    if (width > s64_max || height > s64_max || width * height > s64_max) {
        return s64_max;
    }
    return static_cast<s64>(width * height);
}

bool area_command_allowed(world_tile start, world_tile end) {
    return chunk_key_of_tile(start, 0) == chunk_key_of_tile(end, 0) && area_tile_count(start, end) <= chunk_tile_count;
}
