// How the network adapters see an ENet peer of the client host: its plain description for the
// diagnostics, its dotted address text, whether it is still the connection a message came on, and
// what a client may make ENet hold for it: the largest packet it may send, the data that may wait
// for it, and the output that waits for its acknowledgement. Main thread only.
#pragma once

#include <string>

#include "engine/packet/protocol.h"
#include "engine/types.h"

typedef struct _ENetHost ENetHost;
typedef struct _ENetPeer ENetPeer;
typedef struct _ENetPacket ENetPacket;

PeerDescription describe_peer(const ENetPeer* peer);
// The peer's IPv4 address as dotted-decimal text; empty when it cannot be formatted.
std::string peer_address_text(const ENetPeer* peer);
// True while the peer is connected on the connection of `connect_id`: a message received on an
// earlier connection in the same peer slot must not act on the new one.
bool peer_on_connection(const ENetPeer* peer, u32 connect_id);

// Bounds what the client host accepts from a peer to what the protocol needs (the server limits'
// `client_packet_bytes` and `client_waiting_data_bytes`): ENet itself would reassemble a packet of
// 32 MiB for anyone who starts one. A larger packet is dropped as it comes, and a peer with more
// waiting is not read until the server has taken what waits.
void bound_client_host(ENetHost* host);
// enet_peer_send for the server's own messages, which the bound on a client's packets must not
// refuse (a chunk's snapshot or a login's initial state is larger): ENet holds one bound for what a
// host receives and what it queues.
int client_host_send(ENetPeer* peer, u8 channel, ENetPacket* packet);
// The bytes the server has queued for the peer and not yet had acknowledged, each queued command
// counted with what ENet keeps for it; the count stops once it passes `stop_after_bytes`, so that a
// walk of a long queue costs no more than the bound it is checked against.
s64 peer_unacknowledged_output_bytes(const ENetPeer* peer, s64 stop_after_bytes);
