// TileEnds: the start and goal tiles of a path search, the key under which the path searches'
// memories keep an answer, with its hash.
//
// Threads: any; a plain value.
#pragma once

#include <cstddef>

#include "game/world/tile_geometry.h"

struct TileEnds {
    world_tile start{};
    world_tile goal{};
    friend bool operator==(const TileEnds&, const TileEnds&) = default;
};

struct TileEndsHash {
    std::size_t operator()(const TileEnds& ends) const noexcept {
        return (static_cast<std::size_t>(hash_world_tile(ends.start)) << 32) ^ hash_world_tile(ends.goal);
    }
};
