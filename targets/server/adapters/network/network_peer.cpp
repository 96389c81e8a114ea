#include "targets/server/adapters/network/network_peer.h"

#include <enet/enet.h>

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
