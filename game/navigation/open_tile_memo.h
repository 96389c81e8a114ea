// OpenTileMemo: a walker's memory that the next tile of its path was found traversable, and in
// which state of the world's ways. Walkers test their next tile at every step; each test reads the
// tile's chunk, terrain and occupant, which for thousands of elf workers and animals a step is a
// good part of what their steps cost.
//
// What must stay true: a tile found traversable stays so while no way opened or closed anywhere
// (the occupancy writes and block placements note both), no chunk was made or removed (a chunk
// leaves READY only by going) and its terrain, which never changes once READY, stands. So while the
// stamp is the one the test was made under, the remembered answer is the one the test would give.
//
// Threads: the memo belongs to its walker and is touched by the thread that steps it; the stamp
// reads the counters any thread may read (game/world/chunk.h) and the world store's chunk counts,
// which only the main thread changes, outside the chunk-group window.
#pragma once

#include "engine/types.h"
#include "engine/vector_math.h"

// The state of the world's ways a traversal test was made in.
struct WaysStamp {
    u64 opened = 0;       // `chunk_traversal_revision()`
    u64 closed = 0;       // `chunk_traversal_closed_count()`
    u64 chunks_made = 0;  // the world store's next chunk serial
    u64 chunks = 0;       // chunks in the world store
    friend bool operator==(const WaysStamp&, const WaysStamp&) = default;
};
WaysStamp current_ways_stamp();

struct OpenTileMemo {
    bool known = false;  // `tile` was found traversable under `stamp`
    world_tile tile{};
    WaysStamp stamp{};
};

// `is_traversable_for_pathfinding(tile)`, answered from the memo while it holds; the answer tested
// is remembered (a closed tile leaves the memo saying nothing).
bool tile_traversable_remembered(OpenTileMemo& memo, world_tile tile);
