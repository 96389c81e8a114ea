// The players table: every known player, in memory for the whole run, by id, in the order they were
// added. Players are added when the accounts load and when a login creates an account, and removed
// only when the whole world is torn down. Also the spiral walk of the spawn-tile searches.
//
// The world's own account (id 0), which owns what no player does, is in the table like every
// account: the clients learn its name and colour with the other players, and its stored timetable
// is kept like theirs. It never plays, so `get_player` never finds it.
//
// Threads: changed only on the main thread while the chunk groups are parked; `get_player` by id is
// also called on the group threads. A player reference stays valid until the next insertion.
#pragma once

#include <string_view>

#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/object/ids.h"

struct Player;

// A player made from defaults: object kind PLAYER, `timetable_revision` 1, every other member zero
// or empty (so its timetable is not valid).
Player player_defaults();

// Adds the player under its id. Refuses (null) an id already in the table; otherwise the stored
// record.
Player* add_player(Player player);
// The player with that id; null for none and for 0, the world's own account.
Player* get_player(player_id id);
// The record stored under the id, the world's own account included: for what serves every account
// rather than the players (the timetable writes, the load of the accounts).
Player* get_account_player(player_id id);
// The player whose user name equals `username` byte for byte (case matters); null when none has it.
Player* get_player(std::string_view username);
// Whether the player is in the table and logged in.
bool player_logged_in(player_id id);
// The number of players in the table.
s64 player_count();
// Calls `visit(Player&)` for every player in table order.
template <class Visit>
void for_each_player(Visit&& visit);

// Gives the player the compiled default timetable; a revision of 0 becomes 1. Null does nothing.
void initialize_player_timetable(Player* player);

// Tears down every player's task manager and selection, then empties the table and releases it.
void deinit_authoritative_players();

// The tile offset after `index` mod 64 steps of a square spiral from (0, 0): legs of 1, 1, 2, 2,
// 3, 3, ... tiles in the directions +x, +y, -x, -y. A negative index is taken modulo 64 as well.
vec2l spawn_spiral_offset(s64 index);

// ---- the template's body

Player* player_at(std::size_t position);

template <class Visit>
void for_each_player(Visit&& visit) {
    const std::size_t count = static_cast<std::size_t>(player_count());
    for (std::size_t i = 0; i < count; ++i) visit(*player_at(i));
}
