// LocalTileSearch: the A* loop that `a_star` and `a_star_multi_goal` share, over the tiles of one
// READY chunk. It keeps its cost, estimate and predecessor tables in flat arrays of the chunk's 1024
// tiles instead of hash tables, with the open set in the ordinary `PathHeap` algorithm, so it finds
// exactly the paths (ties included) of a search keyed by world tile. Tiles the chunk's regions mark
// closed are not tested again.
//
// Threads: any. The scratch arrays belong to the calling thread and are reused from call to call; a
// search must not start another on the same thread while it runs.
#pragma once

#include <span>

#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/navigation/tile_path.h"

struct Chunk;

enum class LocalSearchOutcome : u8 {
    FOUND,       // a goal was extracted
    EXHAUSTED,   // the open set ran empty
    LIMIT,       // more than `tile_search_expansion_limit` expansions
    CHUNK_LOST,  // the chunk stopped being READY
};

struct LocalSearchResult {
    LocalSearchOutcome outcome = LocalSearchOutcome::EXHAUSTED;
    Path path;  // goal first, start last; only for FOUND
    world_tile reached_goal{};
    s64 expanded = 0;    // tiles expanded
    s64 open_count = 0;  // entries left in the open set
};

// Runs the search from `start` towards the goals (1 to 8 tiles of the chunk, each traversable).
// The caller has checked that `start` is a valid origin in `chunk` and that `chunk` is READY. The
// heuristic is the straight-line distance to the nearest goal, the first nearest in goal order.
LocalSearchResult run_local_tile_search(const Chunk& chunk, world_tile start, std::span<const world_tile> goals);
