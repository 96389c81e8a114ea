// Chunk group membership: which group a newly generated chunk joins, the activation of groups, the
// lookups of active groups, the pass that moves entities and ground stacks into the group of the
// chunk they now stand in, and the emptying of the groups on shutdown and world reset.
//
// Threads: everything here runs on the main thread outside the chunk-group window, except
// `find_active_chunk_group`, which group threads call during a tick; it only reads
// `active_groups`, which changes only outside the window.
#pragma once

#include <array>

#include "game/object/ids.h"
#include "game/world/chunk.h"
#include "game/world/chunk_group.h"

// A group takes chunks from its neighbours only while it holds fewer than this.
inline constexpr std::size_t chunk_group_neighbour_capacity = 16;

// Gives a chunk (FINALIZING, in no group) its group: the chosen group lists its key and the chunk
// points at the group. No group at all is a fatal assertion.
void add_chunk_to_a_group_or_make_a_new_one(Chunk& chunk);
// The neighbours' group with room that holds the most chunks (first in neighbour order on equal
// counts); else a newly activated group; else the least loaded active group.
ChunkGroup* pick_group_for_chunk(const Chunk& chunk);
// The chunks at (x, y+1), (x, y-1), (x+1, y), (x-1, y), each null when not loaded.
std::array<Chunk*, 4> get_neighbouring_chunks(const Chunk& chunk);
// Activates the inactive group of lowest id; null when all eight are active.
ChunkGroup* activate_new_group();
// The active group with the fewest chunks, the earliest activated on equal counts; null when none.
ChunkGroup* least_loaded_active_group();
// The active group with that id; null for 0, an inactive group or an unknown id.
ChunkGroup* find_active_chunk_group(chunk_group_id id);
// For each active group in activation order: its entities, then its ground stacks, that now lie
// in another group's chunk move into that group. Before `run_chunk_groups`.
void migrate_group_crossers();
// Empties all eight groups (entities, pools, slots, journals, events, chunk lists) and the
// entity and item tables, and deactivates them. After the group threads have stopped and the
// chunks are unloaded.
void reset_tilemap_chunk_group_storage();
