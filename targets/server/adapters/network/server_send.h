// The send primitives: the only road from a built `Packet` to a client. To one peer, to one
// logged-in player, or to every logged-in player with a session peer as one shared ENet packet (the
// subscribers of a chunk are reached through `packet_send_to_player_id`). Also the 3-byte ERROR
// message and the read check every request handler makes before acting.
//
// Every message goes out reliable on channel 0. A packet handed to a primitive is only read: its
// bytes are copied into the ENet packet, so the caller may reuse or drop it at once. Every ENet
// packet made here is handed to ENet or destroyed before the primitive returns; the flush of the
// publish phase pushes them out. Main thread only.
#pragma once

#include "engine/packet/protocol.h"
#include "engine/types.h"
#include "game/object/ids.h"

struct Packet;
typedef struct _ENetPeer ENetPeer;

inline constexpr u8 server_send_channel = 0;

// True when ENet accepted the message. A null peer sends nothing; a refused send (peer not
// connected, no such channel, too large) destroys the ENet packet and returns false, without a log
// line. An accepted send adds to the context's chunk-snapshot counters when they are set, and a send
// to the peer being answered is charged to its client's answer allowance (client_budget.h).
bool server_send_packet(ENetPeer* peer, const Packet& packet, u8 channel = server_send_channel);
// One ENet packet for every logged-in player with a session peer; destroyed when none took it. It
// walks the sessions, not the players table, and leaves the snapshot counters alone.
void packet_broadcast(const Packet& packet);
// Sends when the player exists, is logged in and has a session peer; else false.
bool packet_send_to_player_id(const Packet& packet, player_id player);

// The ERROR message [ERROR][code][failed type] to the peer; the send's result is not looked at.
void send_protocol_error(ENetPeer* peer, ERROR_CODE code, PACKET_TYPE failed_type);
// The read check a request handler makes after reading all its arguments: when the packet is
// failed, counts the refusal in the client's log line (client_budget.h), sends ERROR {MALFORMED_REQUEST, type} and
// returns true (the handler then returns without acting); otherwise false.
bool server_packet_failed(const Packet& packet, ENetPeer* peer, PACKET_TYPE type);
