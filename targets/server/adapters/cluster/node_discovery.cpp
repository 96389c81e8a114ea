#include "targets/server/adapters/cluster/node_discovery.h"

#include <array>

#include <boost/unordered/unordered_flat_map.hpp>

#include <enet/enet.h>

#include "engine/assert.h"
#include "engine/log.h"
#include "engine/packet/packet.h"
#include "engine/platform/clock.h"
#include "game/server_limits.h"
#include "targets/server/adapters/cluster/node_protocol.h"
#include "targets/server/adapters/network/half_open_connections.h"
#include "targets/server/adapters/network/network_peer.h"

namespace {

ServerNodeDiscovery discovery;

// The records by id and by endpoint, so that a membership list of thousands of entries is merged,
// and dialled again every pass, without a walk of the whole list per entry. Each holds the first
// record learned under its key, as a walk of the list in order would find it; records never move.
boost::unordered_flat_map<std::string, ServerNode*> nodes_by_id;
boost::unordered_flat_map<std::string, ServerNode*> nodes_by_endpoint;
// Where the next dial pass starts, so that records early in a full list cannot keep every free
// peer of the host to themselves.
std::size_t next_redial = 0;
// Where the search for a record to give up starts, once the list is full.
std::size_t next_reuse = 0;
// Look-ups that failed since the last reconnect pass. Each holds a dial's place until then, so that
// seeds that never resolve cannot make every pass wait on the resolver for each of them.
std::size_t failed_lookups = 0;

// The dial limit leaves the other peers free, so that nodes greeting this one still get in while
// every record of a list that never answers is being dialled.
constexpr std::size_t node_host_peer_count = 2 * server_node_dial_limit;
std::array<NodePeerState, node_host_peer_count> peer_states;

std::string endpoint_key(const Cluster_Endpoint& endpoint) {
    std::string key = endpoint.host;
    key += ':';
    key += std::to_string(endpoint.port);
    return key;
}

constexpr std::size_t node_channel_count = 2;
constexpr f64 heartbeat_interval_seconds = 1.0;
constexpr f64 stale_after_seconds = 10.0;
constexpr f64 redial_interval_seconds = 2.0;

std::string_view id_or_unknown(const ServerNode* node) {
    return node == nullptr || node->id.empty() ? std::string_view("<unknown>") : std::string_view(node->id);
}

// A peer of ours whose dial or connection is still alive. ENet keeps the address it dialled, so
// two spellings of one address meet here once resolved.
bool peer_is_alive(const ENetPeer* peer) {
    return peer != nullptr && peer->state != ENET_PEER_STATE_DISCONNECTED && peer->state != ENET_PEER_STATE_ZOMBIE;
}

// Whether one more dial stays within the limit: the live peers of the node host and the failed
// look-ups of this pass count.
bool may_dial() {
    std::size_t taken = failed_lookups;
    for (std::size_t i = 0; i < discovery.node_host->peerCount; ++i) {
        if (peer_is_alive(&discovery.node_host->peers[i])) ++taken;
    }
    return taken < server_node_dial_limit;
}

// A numeric address is read as it is, without the resolver; a name goes to the resolver. The
// library takes a C string: a host holding a zero byte names nothing it could resolve.
bool resolve_host(const std::string& host, ENetAddress& address) {
    if (host.find('\0') != std::string::npos) return false;
    return enet_address_set_host_ip(&address, host.c_str()) == 0 || enet_address_set_host(&address, host.c_str()) == 0;
}

bool address_is_being_dialled_or_connected(const ENetAddress& address) {
    for (const ServerNode& node : discovery.nodes) {
        if (!peer_is_alive(node.peer)) continue;
        if (node.peer->address.host == address.host && node.peer->address.port == address.port) return true;
    }
    return false;
}

void mark_lost(ServerNode& node) {
    node.connected = false;
    node.peer = nullptr;
    node.stale = true;
}

void handle_receive(const ENetEvent& event) {
    Packet packet = packet_from_bytes({event.packet->data, event.packet->dataLength});
    ENetPeer* peer = event.peer;
    u8 type = 0;
    if (!packet_read(packet, &type)) {
        server_node_packet_failed(packet, peer, nullptr, NODE_PACKET_TYPE::NONE);
        return;
    }
    auto* node = static_cast<ServerNode*>(peer->data);
    switch (static_cast<NODE_PACKET_TYPE>(type)) {
        case NODE_PACKET_TYPE::HELLO:
            server_node_handle_hello(peer, packet);
            break;
        case NODE_PACKET_TYPE::MEMBERSHIP:
            server_node_handle_membership(peer, node, packet);
            break;
        case NODE_PACKET_TYPE::HEARTBEAT:
            server_node_handle_heartbeat(peer, node, packet);
            break;
        case NODE_PACKET_TYPE::NODE_RPC:
            server_node_handle_rpc(peer, node, packet);
            break;
        default:
            break;
    }
}

// The peer's user data names a record only once that node's HELLO was accepted on this very
// connection; the record of a dial still in progress is found by its peer.
void handle_disconnect(ENetPeer* peer) {
    ServerNode* owner = static_cast<ServerNode*>(peer->data);
    if (owner == nullptr) owner = server_node_find_by_peer(peer);
    // A connection that a newer one has replaced goes quietly: the node is still reachable.
    if (owner != nullptr && owner->peer == peer) {
        mark_lost(*owner);
        log_info(NETWORK, "Node discovery: node disconnected id=%.", Untrusted{id_or_unknown(owner)});
    }
    // Records that dialled this peer under another spelling forget it, so they may dial again.
    for (ServerNode& node : discovery.nodes) {
        if (node.peer == peer) mark_lost(node);
    }
    peer->data = nullptr;
}

// Why a connection is let go before it ends of itself.
enum class LetGo : u8 { NONE, NO_HELLO, UNACKNOWLEDGED };

LetGo reason_to_let_go(const ENetPeer& peer, const NodePeerState& state, f64 now) {
    const ServerLimits& limits = server_limits();
    if (peer.state != ENET_PEER_STATE_CONNECTED) return LetGo::NONE;
    // The user data names a record once a HELLO was accepted on this connection.
    if (peer.data == nullptr && now - state.connected_s >= limits.node_hello_timeout_s) return LetGo::NO_HELLO;
    const s64 bound = limits.node_unacknowledged_output_bytes;
    if (peer_unacknowledged_output_bytes(&peer, bound) > bound) return LetGo::UNACKNOWLEDGED;
    return LetGo::NONE;
}

void log_let_go(const ENetPeer* peer, LetGo why, f64 now) {
    static IntervalLine no_hello_line;
    static IntervalLine unacknowledged_line;
    const ServerLimits& limits = server_limits();
    IntervalLine& line = why == LetGo::NO_HELLO ? no_hello_line : unacknowledged_line;
    const s64 times = interval_line_due(line, now, limits.bound_log_interval_s);
    if (times == 0) return;
    char host[32] = {};
    enet_address_get_host_ip(&peer->address, host, sizeof(host));
    if (why == LetGo::NO_HELLO) {
        log_warning(NETWORK,
                    "Node discovery: disconnecting %:%: no HELLO accepted within node_hello_timeout_s = % s; % such "
                    "connections let go since the last line.",
                    host, peer->address.port, limits.node_hello_timeout_s, times);
    } else {
        log_warning(NETWORK,
                    "Node discovery: disconnecting %:%: more than node_unacknowledged_output_bytes = % bytes of its "
                    "output wait unacknowledged; % such connections let go since the last line.",
                    host, peer->address.port, limits.node_unacknowledged_output_bytes, times);
    }
}

// A connection that never greets holds a peer of the host for nothing, and one that acknowledges
// nothing would have the library hold every list and heartbeat sent to it until it times out: both
// are let go at once, their records (if any) lost as at any disconnect, so that they are dialled
// again.
void let_go_of_silent_and_deaf_peers(f64 now) {
    for (std::size_t i = 0; i < discovery.node_host->peerCount; ++i) {
        ENetPeer* peer = &discovery.node_host->peers[i];
        const LetGo why = reason_to_let_go(*peer, peer_states[i], now);
        if (why == LetGo::NONE) continue;
        log_let_go(peer, why, now);
        handle_disconnect(peer);
        enet_peer_disconnect_now(peer, 0);
    }
}

void heartbeat_pass() {
    for (std::size_t i = 0; i < discovery.nodes.size(); ++i) {
        ServerNode& node = discovery.nodes[i];
        if (node.connected) server_node_send_heartbeat(&node);
    }
}

void stale_pass(f64 now) {
    for (std::size_t i = 0; i < discovery.nodes.size(); ++i) {
        ServerNode& node = discovery.nodes[i];
        if (!node.connected || node.stale || node.last_seen <= 0) continue;
        if (now - node.last_seen < stale_after_seconds) continue;
        node.stale = true;
        log_warning(NETWORK, "Node discovery: node stale id=%.", Untrusted{id_or_unknown(&node)});
    }
}

// Seeds first, then the records from where the last pass stopped, while dials may take a peer.
void reconnect_pass(f64 now) {
    failed_lookups = 0;
    for (std::size_t i = 0; i < discovery.seeds.size(); ++i) server_node_connect_endpoint(discovery.seeds[i], now);
    const std::size_t count = discovery.nodes.size();
    std::size_t visited = 0;
    for (; visited < count && may_dial(); ++visited) {
        const ServerNode& node = discovery.nodes[(next_redial + visited) % count];
        if (node.connected || node.advertise.host.empty()) continue;
        // The call may append to the list; the endpoint is copied first.
        Cluster_Endpoint endpoint = node.advertise;
        server_node_connect_endpoint(endpoint, now);
    }
    if (count > 0) next_redial = (next_redial + visited) % count;
}

// Whether any connection of the node host still names the record as its node.
bool node_named_by_a_peer(const ServerNode& node) {
    for (std::size_t i = 0; i < discovery.node_host->peerCount; ++i) {
        const ENetPeer& peer = discovery.node_host->peers[i];
        if (peer.data == &node && peer_is_alive(&peer)) return true;
    }
    return false;
}

// A full list gives up a record that is neither connected nor being dialled, so that whoever
// filled it with names that never answer cannot keep every later node out. At most one record per
// live peer of the host is passed over, so the search is short.
ServerNode* reusable_node() {
    if (discovery.node_host == nullptr) return nullptr;
    const std::size_t count = discovery.nodes.size();
    for (std::size_t step = 0; step < count; ++step) {
        ServerNode& node = discovery.nodes[(next_reuse + step) % count];
        if (node.connected || peer_is_alive(node.peer) || node_named_by_a_peer(node)) continue;
        next_reuse = (next_reuse + step + 1) % count;
        return &node;
    }
    return nullptr;
}

// Empties a record for reuse: its keys leave the lookups first.
void forget_node(ServerNode& node) {
    const auto by_id = nodes_by_id.find(node.id);
    if (by_id != nodes_by_id.end() && by_id->second == &node) nodes_by_id.erase(by_id);
    const auto by_endpoint = nodes_by_endpoint.find(endpoint_key(node.advertise));
    if (by_endpoint != nodes_by_endpoint.end() && by_endpoint->second == &node) nodes_by_endpoint.erase(by_endpoint);
    node = ServerNode{};
}

}  // namespace

ServerNodeDiscovery& server_node_discovery() {
    return discovery;
}

bool server_nodes_start(const ServerConfig& config) {
    discovery = {};
    nodes_by_id.clear();
    nodes_by_endpoint.clear();
    next_redial = 0;
    next_reuse = 0;
    failed_lookups = 0;
    peer_states = {};
    discovery.self = {config.node_id, config.node_advertise};
    discovery.enabled = !config.node_advertise.host.empty();
    discovery.seeds = config.node_seeds;
    if (!discovery.enabled) {
        log_info(NETWORK, "Node discovery: single-node server (no node advertise endpoint configured).");
        return true;
    }
    ENetAddress address{};
    address.host = ENET_HOST_ANY;
    address.port = config.node_advertise.port;
    discovery.node_host = enet_host_create(&address, node_host_peer_count, node_channel_count, 0, 0);
    if (discovery.node_host == nullptr) {
        log_error(NETWORK, "Node discovery: could not bind server-to-server host on port %.",
                  config.node_advertise.port);
        return false;
    }
    discovery.node_host->maximumPacketSize = node_message_limit_bytes;
    discovery.node_host->maximumWaitingData = node_waiting_data_limit_bytes;
    // Counting the connections still being made or ended, and the dials of this server to it.
    discovery.node_host->duplicatePeers = static_cast<std::size_t>(server_limits().node_connections_per_address);
    log_info(NETWORK, "Node discovery: node id=% advertise=%:% seeds=%.", Untrusted{discovery.self.id},
             Untrusted{discovery.self.advertise.host}, discovery.self.advertise.port, discovery.seeds.size());
    f64 now = monotonic_seconds();
    for (const Cluster_Endpoint& seed : discovery.seeds) server_node_connect_endpoint(seed, now);
    return true;
}

void server_nodes_update() {
    if (discovery.node_host == nullptr) return;
    // What is not serviced this frame waits for the next, so that a peer sending faster than its
    // messages are handled slows only the node port, never the frame.
    const s64 event_limit = server_limits().node_events_per_frame;
    ENetEvent event;
    for (s64 serviced = 0; serviced < event_limit && enet_host_service(discovery.node_host, &event, 0) > 0;
         ++serviced) {
        server_node_process_event(event);
    }
    f64 now = monotonic_seconds();
    drop_stalled_handshakes(discovery.node_host, now);
    let_go_of_silent_and_deaf_peers(now);
    if (now - discovery.last_heartbeat_time >= heartbeat_interval_seconds) {
        heartbeat_pass();
        discovery.last_heartbeat_time = now;
    }
    stale_pass(now);
    if (now - discovery.last_reconnect_time >= redial_interval_seconds) {
        reconnect_pass(now);
        discovery.last_reconnect_time = now;
    }
}

void server_nodes_shutdown() {
    if (discovery.node_host == nullptr) return;
    for (ServerNode& node : discovery.nodes) {
        if (node.peer != nullptr) {
            node.peer->data = nullptr;
            enet_peer_disconnect_now(node.peer, 0);
        }
        node.peer = nullptr;
        node.connected = false;
    }
    enet_host_destroy(discovery.node_host);
    discovery.node_host = nullptr;
}

bool server_node_connect_endpoint(const Cluster_Endpoint& endpoint, f64 now) {
    if (discovery.node_host == nullptr || endpoint.host.empty() || server_node_is_self_endpoint(endpoint)) return false;
    ServerNode* node = server_node_find_by_endpoint(endpoint);
    if (node != nullptr && node->connected) return true;
    // One attempt or connection at a time: a dial that is still pending is not made twice.
    if (node != nullptr && peer_is_alive(node->peer)) return false;
    if (node != nullptr && now - node->last_connect_attempt < redial_interval_seconds) return false;
    if (node == nullptr) node = server_node_get_or_add({}, endpoint);
    if (node == nullptr) return false;
    // Without a peer to spare the record waits for a later pass, without the cost of resolving its
    // endpoint.
    if (!may_dial()) return false;
    node->last_connect_attempt = now;
    ENetAddress address{};
    address.port = endpoint.port;
    if (!resolve_host(endpoint.host, address)) {
        ++failed_lookups;
        log_warning(NETWORK, "Node discovery: could not resolve seed %:%.", Untrusted{endpoint.host}, endpoint.port);
        return false;
    }
    if (address_is_being_dialled_or_connected(address)) return false;
    ENetPeer* peer = enet_host_connect(discovery.node_host, &address, node_channel_count, 0);
    if (peer == nullptr) {
        log_warning(NETWORK, "Node discovery: failed to connect to %:%.", Untrusted{endpoint.host}, endpoint.port);
        return false;
    }
    node->peer = peer;
    return true;
}

bool cluster_endpoint_equal(const Cluster_Endpoint& a, const Cluster_Endpoint& b) {
    return a.host == b.host && a.port == b.port;
}

ServerNode* server_node_find_by_id(std::string_view id) {
    if (id.empty()) return nullptr;
    const auto found = nodes_by_id.find(std::string(id));
    return found == nodes_by_id.end() ? nullptr : found->second;
}

ServerNode* server_node_find_by_endpoint(const Cluster_Endpoint& endpoint) {
    if (endpoint.host.empty()) return nullptr;
    const auto found = nodes_by_endpoint.find(endpoint_key(endpoint));
    return found == nodes_by_endpoint.end() ? nullptr : found->second;
}

void server_node_set_id(ServerNode& node, std::string_view id) {
    if (node.id == id) return;
    const auto old = nodes_by_id.find(node.id);
    if (old != nodes_by_id.end() && old->second == &node) nodes_by_id.erase(old);
    node.id = std::string(id);
    if (!node.id.empty()) nodes_by_id.try_emplace(node.id, &node);
}

ServerNode* server_node_find_by_peer(const ENetPeer* peer) {
    if (peer == nullptr) return nullptr;
    for (ServerNode& node : discovery.nodes) {
        if (node.peer == peer) return &node;
    }
    return nullptr;
}

bool server_node_is_self_endpoint(const Cluster_Endpoint& endpoint) {
    return !discovery.self.advertise.host.empty() && cluster_endpoint_equal(discovery.self.advertise, endpoint);
}

ServerNode* server_node_get_or_add(std::string_view id, const Cluster_Endpoint& endpoint) {
    if (ServerNode* node = server_node_find_by_id(id)) return node;
    if (ServerNode* node = server_node_find_by_endpoint(endpoint)) {
        if (!id.empty()) server_node_set_id(*node, id);
        return node;
    }
    ServerNode* slot = nullptr;
    if (discovery.nodes.size() < server_node_limit) {
        slot = &discovery.nodes.emplace_back();
    } else {
        slot = reusable_node();
        if (slot == nullptr) return nullptr;
        forget_node(*slot);
    }
    ServerNode& node = *slot;
    node.advertise = endpoint;
    if (!endpoint.host.empty()) nodes_by_endpoint.try_emplace(endpoint_key(endpoint), &node);
    server_node_set_id(node, id);
    return &node;
}

NodePeerState& server_node_peer_state(const ENetPeer* peer) {
    ASSERT(discovery.node_host != nullptr && peer >= discovery.node_host->peers &&
               peer < discovery.node_host->peers + discovery.node_host->peerCount,
           "a peer of another host");
    return peer_states[static_cast<std::size_t>(peer - discovery.node_host->peers)];
}

void server_node_process_event(const ENetEvent& event) {
    switch (event.type) {
        // The user data stays empty until the node's HELLO is accepted on this connection.
        case ENET_EVENT_TYPE_CONNECT:
            server_node_peer_state(event.peer) = {};
            server_node_peer_state(event.peer).connected_s = monotonic_seconds();
            server_node_send_hello(event.peer);
            break;
        case ENET_EVENT_TYPE_RECEIVE:
            handle_receive(event);
            enet_packet_destroy(event.packet);
            break;
        case ENET_EVENT_TYPE_DISCONNECT:
            handle_disconnect(event.peer);
            break;
        case ENET_EVENT_TYPE_NONE:
            break;
    }
}

bool server_node_packet_send(ENetPeer* peer, const Packet& packet) {
    if (peer == nullptr) return false;
    std::span<const u8> bytes = packet_bytes(packet);
    ENetPacket* message = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    if (message == nullptr) return false;
    if (enet_peer_send(peer, 0, message) != 0) {
        enet_packet_destroy(message);
        return false;
    }
    return true;
}

bool server_node_send_packet(ServerNode* node, const Packet& packet) {
    if (node == nullptr || node->peer == nullptr || !node->connected) return false;
    return server_node_packet_send(node->peer, packet);
}

void node_packet_broadcast(const Packet& packet) {
    for (std::size_t i = 0; i < discovery.nodes.size(); ++i) {
        ServerNode& node = discovery.nodes[i];
        if (node.connected && !node.stale) server_node_send_packet(&node, packet);
    }
}
