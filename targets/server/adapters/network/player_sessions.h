// The player session table (`ServerPlayerSessions`): which ENet peer, if any, speaks for a player.
// Every send to a player, the authentication test of every RPC and every query reply finds the
// player's peer here. Entries are made only by the full login and removed only by the disconnect
// handling; start-up, the load of the persistent state, the world reset and shutdown empty it.
// Runtime state only, never stored.
//
// What must stay true: at most one peer per player id, no entry for id 0, none with a null peer;
// a session is announced only while it is in the table, and a new binding is not announced yet.
// Main thread only; the chunk-group threads never read it, so it has no lock.
#pragma once

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include "engine/types.h"
#include "game/object/ids.h"

typedef struct _ENetPeer ENetPeer;
struct Player;

struct ServerPlayerSessions {
    boost::unordered_flat_map<u64, ENetPeer*> peers;  // player id -> its session peer
    // The players whose session's arrival the others were told (PLAYER_LOGIN): only these are told
    // of its end, since a client hears of no departure of a player it never heard arrive.
    boost::unordered_flat_set<u64> announced;
};

// The one server-wide table.
ServerPlayerSessions& server_player_sessions();

// Binds the player to the peer, replacing an earlier peer, as a session not announced yet. False
// for id 0 or a null peer, and nothing changes.
bool bind_server_player_session(player_id player, ENetPeer* peer);
// Removes the player's entry. False when there is none, or when `peer` is non-null and the entry
// holds another peer (then it stays); a null `peer` removes the entry whatever it holds.
bool unbind_server_player_session(player_id player, ENetPeer* peer);
// Notes that the others were told of the arrival of the player's session; false, nothing noted,
// when the player has none.
bool announce_server_player_session(player_id player);
// Whether the others were told of the arrival of the player's session; false without one.
bool server_player_session_announced(player_id player);
// The player's session peer; null for id 0, a missing entry or a null record.
ENetPeer* server_player_session_peer(player_id player);
ENetPeer* server_player_session_peer(const Player* player);
// Empties the table. Touches neither the peers' player-id slots nor the players' `logged_in` flags:
// the callers that need those cleared clear them.
void reset_server_player_sessions();

// Calls `visit(player_id, ENetPeer*)` for every session, in no particular order. The visit must not
// bind or unbind.
template <class Visit>
void for_each_server_player_session(Visit&& visit) {
    for (const auto& [id, peer] : server_player_sessions().peers) visit(player_id{id}, peer);
}
