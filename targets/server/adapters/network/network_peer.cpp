#include "targets/server/adapters/network/network_peer.h"

#include <enet/enet.h>

#include "game/server_limits.h"

PeerDescription describe_peer(const ENetPeer* peer) {
    if (peer == nullptr) return {};
    return PeerDescription{peer->address.host,   peer->address.port, peer->outgoingPeerID,
                           peer->incomingPeerID, peer->connectID,    peer->data};
}

std::string peer_address_text(const ENetPeer* peer) {
    char text[64] = {};
    if (peer == nullptr || enet_address_get_host_ip(&peer->address, text, sizeof(text)) != 0) return {};
    return text;
}

bool peer_on_connection(const ENetPeer* peer, u32 connect_id) {
    return peer != nullptr && peer->state == ENET_PEER_STATE_CONNECTED && peer->connectID == connect_id;
}

void bound_client_host(ENetHost* host) {
    const ServerLimits& limits = server_limits();
    host->maximumPacketSize = static_cast<std::size_t>(limits.client_packet_bytes);
    host->maximumWaitingData = static_cast<std::size_t>(limits.client_waiting_data_bytes);
}

int client_host_send(ENetPeer* peer, u8 channel, ENetPacket* packet) {
    ENetHost* host = peer->host;
    const std::size_t clients_bound = host->maximumPacketSize;
    host->maximumPacketSize = ENET_HOST_DEFAULT_MAXIMUM_PACKET_SIZE;
    const int sent = enet_peer_send(peer, channel, packet);
    host->maximumPacketSize = clients_bound;
    return sent;
}

namespace {

// Adds the commands of one of the peer's queues, until the sum passes the bound.
s64 add_queued_bytes(const ENetList& queue, s64 sum, s64 stop_after_bytes) {
    for (const ENetListNode* node = queue.sentinel.next; node != &queue.sentinel && sum <= stop_after_bytes;
         node = node->next) {
        const auto* command = reinterpret_cast<const ENetOutgoingCommand*>(node);
        sum += static_cast<s64>(command->fragmentLength) + static_cast<s64>(sizeof(ENetOutgoingCommand));
    }
    return sum;
}

}  // namespace

s64 peer_unacknowledged_output_bytes(const ENetPeer* peer, s64 stop_after_bytes) {
    // Those sent and waiting for their acknowledgement, and those not yet sent.
    const s64 sent = add_queued_bytes(peer->sentReliableCommands, 0, stop_after_bytes);
    return add_queued_bytes(peer->outgoingCommands, sent, stop_after_bytes);
}
