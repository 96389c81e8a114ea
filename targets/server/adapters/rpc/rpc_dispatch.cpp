#include "targets/server/adapters/rpc/rpc_dispatch.h"

#include "engine/packet/packet.h"

void dispatch_rpc_client(Packet& packet, ENetPeer* peer) {
    (void)packet;
    (void)peer;
}
