// The initial state of a full login, streamed to the newcomer alone: every player, the newcomer's
// contracts (a snapshot of the first, an upsert of each of the rest), every stockpile, and every
// task tree of every player in the players table's order, children before their parent; then the
// login's own finish (its reply). It is handed to ENet a
// slice a frame, each as large as the client's acknowledgements leave room for, so that a login into
// a world of any size holds a bounded amount of output for its client, and a client that reads never
// meets the bound on its unacknowledged output. A client that stops reading gets no further slice
// and keeps only what is already waiting for it.
//
// What must stay true while a state streams: its newcomer is logged in with its session, so every
// change replicated meanwhile reaches it as it reaches anyone; a record is read when its slice is
// written, never earlier, so the stream can only send a record as it is at least as new as any
// change of it sent before; a record made after the stream passed its place comes as any change
// does, and one removed before it is not sent. The finish comes after the whole state. A stream
// ends with its session: a logout, a disconnect or a world reset forgets it.
//
// Main thread only.
#pragma once

#include "engine/types.h"
#include "game/object/ids.h"

typedef struct _ENetPeer ENetPeer;

// The most of a client's output, stream and all, that may wait unacknowledged before its stream
// writes more (never more than a quarter of the bound that lets a client go), and the most that all
// streams write in one frame, so that the frame's other work and the other clients' answers keep
// their time.
inline constexpr s64 initial_state_in_flight_bytes = 512 * 1024;
inline constexpr s64 initial_state_bytes_per_frame = 256 * 1024;

// Called once the whole state of a stream has been handed to ENet.
using InitialStateFinish = void (*)(ENetPeer* peer, player_id player);

// Starts the stream of the player that has just logged in on the peer and sends its first slice at
// once, from what the frame's streams may still write: in a small world the whole state, and the
// finish, go out before this returns.
void start_initial_state_stream(ENetPeer* peer, player_id player, InitialStateFinish finish);
// The next slice of every stream whose client has room for one, the streams taking turns first;
// once a frame, after its requests.
void advance_initial_state_streams();
// Whether the player's login is still being streamed.
bool initial_state_streaming(player_id player);
// The player's session has ended: its stream, if any, is dropped unfinished.
void forget_initial_state_stream(player_id player);
void reset_initial_state_streams();
