// Player onboarding: a home chunk, one starter elf worker near home, the starting bundle (1000 gold
// and an axe) on the elf's tile, and a camera on the elf. A full login queues a pending starter
// state; each frame's integrate phase tries the pending ones until the elf, the bundle and the camera
// are given, or the player turns out to have had the bundle. SPAWN_ELF places further elf workers.
//
// Whether the bundle was given is kept in memory on the player and durably in the user's row; the
// durable flag decides. A player gets one starter elf worker and one bundle, whatever fails or is
// retried.
//
// Main thread only, while the chunk groups are parked.
#pragma once

#include <optional>
#include <vector>

#include "engine/interval_line.h"
#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/object/ids.h"

// A player waiting for the starter state, with the key of the player's home chunk claim and what
// earlier attempts learnt, so that a retry neither reads the durable flag again nor spawns a second
// elf worker. A step that cannot be done now is tried again each frame, and said on `retry_line`,
// once per interval with the tries it stands for.
struct PendingStarterState {
    player_id player{};
    chunk_key home_key{};
    bool bundle_flag_read = false;  // the durable flag was read and was not set
    bool elf_spawned = false;       // the starter elf stands on `elf_tile`
    world_tile elf_tile{};
    IntervalLine retry_line{};
};

// At most one entry per player, in no order.
std::vector<PendingStarterState>& pending_starter_states();
// Players whose durable bundle flag is still to be written, each once, oldest first: given a bundle
// this frame, or whose write failed.
std::vector<player_id>& pending_starting_bundle_markers();
// Empties both lists: the state load and the world reset.
void reset_onboarding_state();

// Claims the home chunk (inside a synchronous barrier when pipelined) and queues the starter state.
// False when the barrier or the claim failed; nothing is queued then.
bool ensure_player_home_claim_and_starter_state(player_id player);
// Queues {player, home} unless the player has an entry, and requests the home chunk with the player
// waiting for its snapshot.
void queue_starter_state_if_needed(player_id player, chunk_key home_key);
// One attempt for every pending entry; a finished entry is removed.
void process_pending_starter_states();
// True when the entry is done.
bool issue_starter_state_if_possible(PendingStarterState& entry);
// The first traversable tile at home, else on the rings of radius 1 to 4 around it; requests every
// chunk of a ring, and looks at a larger ring only once the smaller ones are ready.
std::optional<world_tile> find_starter_spawn_tile_near_home(chunk_key home_key);
// The traversable tile of a READY chunk nearest to its local tile (16, 16), in ring order.
std::optional<world_tile> find_traversable_tile_in_ready_chunk(chunk_key key);
// True when the player has the bundle (now or before); gives it on the tile otherwise.
bool issue_starting_bundle_if_needed(player_id player, world_tile tile);
// Writes the queued durable flags; the number written. Only the frame's flush calls it, among its
// rows, so a flag commits in the same batch as the goods and the elf worker given with it, and a
// frame held back while the database is behind holds the flag back too.
s64 flush_pending_starting_bundle_markers();
// The first traversable tile of a READY chunk within 32 tiles of the player's spiral spawn point.
std::optional<world_tile> find_player_spawn_tile(player_id player);
// SPAWN_ELF of the authenticated client: an elf worker at the cursor tile, or near the player's
// spawn point when the cursor tile cannot hold one.
void handle_rpc_spawn_elf(world_tile cursor_tile);
