// Login and player sessions: a client becomes a player by naming an account (made on demand, no
// password); a full login binds the player to its peer, starts onboarding and sends the player's
// initial view of the world; a disconnect logs the player out. Also the player's camera position.
//
// Main thread only: login in the process phase, logout in the receive phase of a frame.
#pragma once

#include <optional>
#include <string_view>

#include "engine/packet/protocol.h"
#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/object/ids.h"

struct Packet;
struct Player;
typedef struct _ENetPeer ENetPeer;

// Full logins minus the disconnects of bound peers, never below 0. Start-up, the state load, the
// world reset and shutdown set it to 0.
extern constinit s64 logged_in_player_count;

// The peer's `data` holds the id of the player it logged in as, the id's value in place of the
// pointer, or null. Nothing is allocated for it, so a peer still connected when the host goes away
// leaves nothing behind. Only the login sets it and only the disconnect (or `clear_peer_player_id`)
// clears it.
std::optional<player_id> peer_player_id(const ENetPeer* peer);
void clear_peer_player_id(ENetPeer* peer);
// Never player 0, which no peer speaks for.
void set_peer_player_id(ENetPeer* peer, player_id id);

// LOGIN_REQUEST, with the cursor after the type byte. Answers with LOGIN_REPLY (or the malformed
// request's ERROR). A peer that is no longer connected is ignored: ENet may already have placed a new
// connection in its slot.
void handle_login_request(Packet& packet, ENetPeer* peer);
// Refusals carry id 0 and camera (0, 0), and only the result goes on the wire.
void send_login_reply(ENetPeer* peer, LOGIN_RESULT result, player_id id, vec2 camera);
// A new player with its default timetable and an empty task manager, stored in the players table;
// the stored record.
Player* register_new_player(player_id id, std::string_view username);
// The saved camera, else the centre of the home chunk, else (0, 0).
vec2 player_login_camera_position(const Player* player);
// DISCONNECT of a peer, whether it logged in or not.
void handle_logout_request(ENetPeer* peer);
// Keeps the position in memory and stores it in the user's row; false when the row write failed.
// A position that is not finite is refused (false) and changes nothing.
bool save_player_camera_position(player_id id, vec2 position);
