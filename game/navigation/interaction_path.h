// Interaction paths: an elf worker acts on a block, an animal, a bed or an item stack from the
// target's own tile when it can stand there, and otherwise from a tile next to it.
// `find_interaction_path` finds a path to such an interaction tile and says which tile it reached;
// among the neighbours in the worker's own chunk it runs one search towards all of them at once
// (`a_star_multi_goal`).
//
// Threads: any; the same reads as the tile search (tile_path.h).
#pragma once

#include <span>

#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/navigation/tile_path.h"
#include "game/object/ids.h"

// The most goals a multi-goal search takes: the eight neighbours of a target.
inline constexpr s64 multi_goal_limit = 8;

struct InteractionPathResult {
    Path path;                      // interaction tile first, start last; empty on failure
    world_tile interaction_tile{};  // the target or the neighbour reached; (0, 0) on failure
    bool ok = false;
};

struct MultiGoalPathResult {
    Path path;                  // reached goal first, start last; empty on failure
    world_tile reached_goal{};  // (0, 0) on failure
    bool ok = false;
};

// A path from start to the target, or else to one of its neighbours (the four side neighbours only
// when `allow_diagonal` is false). A group of 0 admits any chunk; another id admits only tiles whose
// chunk that group simulates. Fails at once when the target's chunk is not READY.
InteractionPathResult find_interaction_path(world_tile start, world_tile target, chunk_group_id group,
                                            bool allow_diagonal);
// A path from start to whichever of the goals (those in the start's chunk that are traversable; at
// most eight) the search reaches first. Logs only its limit, as a warning; goals all walled off from
// the start (by the chunk's regions) fail without a search.
MultiGoalPathResult a_star_multi_goal(world_tile start, std::span<const world_tile> goals);
// The smallest `h` from the tile to any goal; `path_score_absent` for no goals.
f32 nearest_goal_distance(world_tile tile, std::span<const world_tile> goals);
