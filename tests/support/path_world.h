// PathWorld: a small world of READY chunks for the path searches, painted from rows of text.
// While it lives it owns the global world store (no group threads are started); it empties the
// store when made and when it goes.
//
//   PathWorld world;
//   world.paint({0, 0}, {"..#",
//                        "~.w"});  // row y, column x of chunk (0, 0); the rest stays grass
//
// '.' grass, '~' water, '#' a wall, 'w' a wheat field (walkable). Main thread of the test.
#pragma once

#include <initializer_list>
#include <string_view>

#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/object/ids.h"
#include "game/world/chunk.h"

struct PathWorld {
    PathWorld();
    ~PathWorld();
    PathWorld(const PathWorld&) = delete;
    PathWorld& operator=(const PathWorld&) = delete;

    // The chunk of that key, created all grass and READY when absent.
    Chunk& ready_chunk(chunk_key key);
    // Every chunk of the inclusive key rectangle.
    void ready_chunks(chunk_key first, chunk_key last);
    void paint(chunk_key key, std::initializer_list<std::string_view> rows);
    void water(world_tile tile);
    block_id wall(world_tile tile);
    block_id wheat(world_tile tile);
    // Puts the chunk into group `id` (1 to 8) as group membership would, without a thread.
    void join_group(chunk_key key, u64 id);

    u64 next_block_id = 1;
};
