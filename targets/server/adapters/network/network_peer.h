// How the network adapters see an ENet peer of the client host: its plain description for the
// diagnostics, its dotted address text, and whether it is still the connection a message came on.
// Main thread only.
#pragma once

#include <string>

#include "engine/packet/protocol.h"

typedef struct _ENetPeer ENetPeer;

PeerDescription describe_peer(const ENetPeer* peer);
// The peer's IPv4 address as dotted-decimal text; empty when it cannot be formatted.
std::string peer_address_text(const ENetPeer* peer);
// True while the peer is connected on the connection of `connect_id`: a message received on an
// earlier connection in the same peer slot must not act on the new one.
bool peer_on_connection(const ENetPeer* peer, u32 connect_id);
