#include "targets/server/adapters/network/half_open_connections.h"

#include <vector>

#include <enet/enet.h>
#include <boost/unordered/unordered_flat_map.hpp>

#include "engine/interval_line.h"
#include "engine/log.h"
#include "game/server_limits.h"
#include "targets/server/adapters/network/network_peer.h"

namespace {

// When the attempt in each slot was first seen in its handshake, by the host and the slot's index.
struct HandshakeClock {
    bool seen = false;
    u32 connect_id = 0;
    f64 first_seen_s = 0;
};
boost::unordered_flat_map<const ENetHost*, std::vector<HandshakeClock>> clocks_by_host;

// Forged CONNECTs come as fast as their sender makes them: the line is said once per interval.
IntervalLine dropped_line;

// The states between a CONNECT received and the connection's event. The server dials nobody on this
// host, so an attempt of its own (CONNECTING) never stands here.
bool in_handshake(const ENetPeer& peer) {
    return peer.state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT || peer.state == ENET_PEER_STATE_CONNECTION_PENDING;
}

void drop(ENetPeer* peer, f64 now_s) {
    const ServerLimits& limits = server_limits();
    if (const s64 times = interval_line_due(dropped_line, now_s, limits.bound_log_interval_s)) {
        log_warning(NETWORK,
                    "Dropped % connections that had not finished their handshake within handshake_timeout_s = % s "
                    "since the last line, the last from %:%.",
                    times, limits.handshake_timeout_s, peer_address_text(peer), peer->address.port);
    }
    // Frees the slot and what waits for the peer; nothing is sent, and no event follows.
    enet_peer_reset(peer);
}

}  // namespace

void drop_stalled_handshakes(ENetHost* host, f64 now_s) {
    if (host == nullptr) return;
    std::vector<HandshakeClock>& clocks = clocks_by_host[host];
    clocks.resize(host->peerCount);
    const f64 deadline_s = server_limits().handshake_timeout_s;
    for (std::size_t slot = 0; slot < host->peerCount; ++slot) {
        ENetPeer* peer = &host->peers[slot];
        HandshakeClock& clock = clocks[slot];
        if (!in_handshake(*peer)) {
            clock = HandshakeClock{};
        } else if (!clock.seen || clock.connect_id != peer->connectID) {
            clock = HandshakeClock{true, peer->connectID, now_s};
        } else if (now_s - clock.first_seen_s >= deadline_s) {
            drop(peer, now_s);
            clock = HandshakeClock{};
        }
    }
}
