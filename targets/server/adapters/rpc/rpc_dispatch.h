// The client RPC dispatcher: turns one received RPC message into one call of the request's handler.
// It reads the request id, drops senders that are not the logged-in session of their player, reads
// the request's arguments in their wire order and calls the handler with the sender set as the
// context's `network_client` for that call. A message too short for its id or its arguments gets
// the malformed-request report and calls nothing; an unknown id from an authenticated sender is
// ignored without a word.
//
// Main thread only, in the process phase.
#pragma once

struct Packet;
typedef struct _ENetPeer ENetPeer;

// `packet` is read from just after its type byte; the caller looks at its failed flag afterwards.
void dispatch_rpc_client(Packet& packet, ENetPeer* peer);
