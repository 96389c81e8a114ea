// Block removal: taking one block out of the world for good. Its tile is freed, its slot in the
// chunk's storage freed (the record is destroyed) and its id dropped from `block_chunks`. Removal
// records no committed change and does no replication, persistence or item work: each caller does
// what its path needs before or after (marking a destroy, releasing persistence state, releasing an
// exchange's or a workshop's runtime state).
//
// Threads: the main thread outside the chunk-group window (command execution, the consumers of
// committed changes, chunk hydration).
#pragma once

#include "engine/vector_math.h"
#include "game/object/ids.h"

// The tile names the chunk (any tile of it); the first stored block with the id, kinds in
// BLOCK_TYPE order, is removed, destroyed or not, and its own tile is freed. False, nothing changed,
// when no loaded chunk holds the tile or no stored block has the id. A block whose tile does not
// hold its occupancy is a broken invariant (fatal).
bool remove_block_from_world(world_tile tile, block_id id);
// The same, without an answer: the pending-destroy finaliser looks the block up again instead.
void destroy_block_from_chunk(world_tile tile, block_id id);

// The removal of a block of one kind that a placement made, when the placement's tasks cannot be
// created: true when a block of that kind with the id stood in the tile's chunk (destroyed ones
// included) and was removed; false, nothing changed, otherwise.
bool remove_wall_from_world(world_tile tile, block_id id);
bool remove_bed_from_world(world_tile tile, block_id id);
bool remove_wheat_from_world(world_tile tile, block_id id);
