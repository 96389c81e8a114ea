#include "targets/server/adapters/cluster/node_protocol.h"

#include <enet/enet.h>

#include "engine/interval_line.h"
#include "engine/log.h"
#include "engine/packet/packet.h"
#include "engine/platform/clock.h"
#include "game/server_limits.h"

namespace {

// Set only while one node request's handler runs.
ServerNode* network_node = nullptr;

std::string_view id_or_unknown(const ServerNode* node) {
    return node == nullptr || node->id.empty() ? std::string_view("<unknown>") : std::string_view(node->id);
}

std::string_view node_packet_type_name(NODE_PACKET_TYPE type) {
    switch (type) {
        case NODE_PACKET_TYPE::HELLO:
            return "HELLO";
        case NODE_PACKET_TYPE::MEMBERSHIP:
            return "MEMBERSHIP";
        case NODE_PACKET_TYPE::HEARTBEAT:
            return "HEARTBEAT";
        case NODE_PACKET_TYPE::NODE_RPC:
            return "NODE_RPC";
        case NODE_PACKET_TYPE::NONE:
            break;
    }
    return "NONE";
}

// The fewest bytes a membership entry takes: the counts of its two strings and its port.
constexpr s64 membership_entry_min_bytes = 2 * sizeof(s64) + sizeof(u16);

// What a peer's endpoint must be: a port, and a host that is a numeric IPv4 address, so that no
// peer can make the main thread wait on a name look-up when its endpoint is dialled (again).
bool endpoint_is_acceptable(const Cluster_Endpoint& endpoint) {
    if (endpoint.port == 0 || endpoint.host.empty() || endpoint.host.size() > peer_host_limit_bytes) return false;
    if (endpoint.host.find('\0') != std::string::npos) return false;
    ENetAddress address{};
    return enet_address_set_host_ip(&address, endpoint.host.c_str()) == 0;
}

// One line per node and interval, however many entries or lists it sent meanwhile.
void report_refused_entries(ServerNode& sender, std::size_t refused, f64 now) {
    if (refused == 0) return;
    sender.refused_entries += refused;
    if (interval_line_due(sender.refusal_line, now, server_limits().bound_log_interval_s) == 0) return;
    log_warning(NETWORK,
                "Node discovery: refused % membership entries from node=% (an id the configuration would refuse, "
                "or a host that is no numeric IPv4 address of at most % bytes).",
                sender.refused_entries, Untrusted{id_or_unknown(&sender)}, peer_host_limit_bytes);
    sender.refused_entries = 0;
}

std::string peer_address(const ENetPeer* peer) {
    char host[32] = {};
    if (enet_address_get_host_ip(&peer->address, host, sizeof(host)) != 0) return "<unknown>";
    return std::string(host) + ":" + std::to_string(peer->address.port);
}

// A MEMBERSHIP, HEARTBEAT or NODE_RPC from a connection whose HELLO was not accepted: dropped
// unread, and logged once per connection and interval.
void drop_from_stranger(ENetPeer* peer, NODE_PACKET_TYPE type) {
    NodePeerState& state = server_node_peer_state(peer);
    const f64 now = monotonic_seconds();
    if (const s64 times = interval_line_due(state.stranger_line, now, server_limits().bound_log_interval_s)) {
        log_warning(NETWORK,
                    "Node discovery: dropped % messages (the last a %) from % before a HELLO of it was accepted.",
                    times, node_packet_type_name(type), peer_address(peer));
    }
}

// Whether a connection's first time, or one after the interval since the last, is due; a due one
// becomes the last. A clock that stepped back makes it due rather than never.
bool first_or_interval_passed(bool& done, f64& done_s, f64 interval_s) {
    const f64 now = monotonic_seconds();
    const f64 since_s = now - done_s;
    if (done && since_s >= 0 && since_s < interval_s) return false;
    done = true;
    done_s = now;
    return true;
}

// Whether the connection is due the membership list for its HELLO: its first, or one sent again once
// the interval has passed since the last answer.
bool membership_answer_due(ENetPeer* peer) {
    NodePeerState& state = server_node_peer_state(peer);
    return first_or_interval_passed(state.membership_answered, state.membership_answered_s,
                                    server_limits().node_membership_answer_interval_s);
}

// Whether a list the node sent on this connection is merged; one that comes sooner after the last
// merged is dropped unread, and logged once per interval.
bool membership_merge_due(ENetPeer* peer, const ServerNode& node) {
    NodePeerState& state = server_node_peer_state(peer);
    const ServerLimits& limits = server_limits();
    if (first_or_interval_passed(state.membership_merged, state.membership_merged_s,
                                 limits.node_membership_merge_interval_s)) {
        return true;
    }
    if (const s64 times =
            interval_line_due(state.dropped_list_line, monotonic_seconds(), limits.bound_log_interval_s)) {
        log_warning(NETWORK, "Node discovery: dropped % membership lists from node=% sent within % s of the last.",
                    times, Untrusted{id_or_unknown(&node)}, limits.node_membership_merge_interval_s);
    }
    return false;
}

// A live node keeps its record: a HELLO naming its id (or its endpoint) on another connection, from
// another address and port than the one its own connection comes from, is refused while that
// connection lives, or anyone could take over its heartbeats and its place in every list. A node
// that restarted greets from its own port again, or finds its old connection gone or stale.
bool held_by_another_connection(const ServerNode& node, const ENetPeer* peer) {
    if (!node.connected || node.stale || node.peer == nullptr || node.peer == peer) return false;
    if (node.peer->state != ENET_PEER_STATE_CONNECTED) return false;
    return node.peer->address.host != peer->address.host || node.peer->address.port != peer->address.port;
}

bool refused_as_take_over(ENetPeer* peer, const ServerNodeInfo& sender) {
    ServerNode* known = server_node_find_by_id(sender.id);
    if (known == nullptr) known = server_node_find_by_endpoint(sender.advertise);
    if (known == nullptr || !held_by_another_connection(*known, peer)) return false;
    static IntervalLine take_over_line;
    if (const s64 times =
            interval_line_due(take_over_line, monotonic_seconds(), server_limits().bound_log_interval_s)) {
        log_warning(NETWORK,
                    "Node discovery: rejecting a HELLO from % naming node % at %:%, which is connected from %; % such "
                    "HELLOs refused since the last line.",
                    peer_address(peer), Untrusted{sender.id}, Untrusted{sender.advertise.host}, sender.advertise.port,
                    peer_address(known->peer), times);
    }
    enet_peer_disconnect(peer, 0);
    return true;
}

void server_node_merge_membership(ServerNode& sender, const std::vector<ServerNodeInfo>& members) {
    const ServerNodeDiscovery& discovery = server_node_discovery();
    f64 now = monotonic_seconds();
    std::size_t refused = 0;
    for (const ServerNodeInfo& entry : members) {
        if (entry.id.empty() || entry.advertise.host.empty() || entry.id == discovery.self.id) continue;
        if (!is_valid_node_id(entry.id) || !endpoint_is_acceptable(entry.advertise)) {
            ++refused;
            continue;
        }
        ServerNode* node = server_node_get_or_add(entry.id, entry.advertise);
        if (node != nullptr && !node->connected) server_node_connect_endpoint(entry.advertise, now);
    }
    report_refused_entries(sender, refused, now);
}

}  // namespace

ServerNode* server_network_node() {
    return network_node;
}

void node_packet_write_endpoint(Packet& packet, const Cluster_Endpoint& endpoint) {
    packet_write(packet, std::string_view(endpoint.host));
    packet_write(packet, endpoint.port);
}

bool node_packet_read_endpoint(Packet& packet, Cluster_Endpoint* endpoint) {
    if (!packet_read(packet, &endpoint->host)) return false;
    return packet_read(packet, &endpoint->port);
}

void node_packet_write_info(Packet& packet, const ServerNodeInfo& info) {
    packet_write(packet, std::string_view(info.id));
    node_packet_write_endpoint(packet, info.advertise);
}

bool node_packet_read_info(Packet& packet, ServerNodeInfo* info) {
    if (!packet_read(packet, &info->id)) return false;
    return node_packet_read_endpoint(packet, &info->advertise);
}

void node_packet_write_members(Packet& packet, const std::vector<ServerNodeInfo>& members) {
    packet_write(packet, static_cast<s64>(members.size()));
    for (const ServerNodeInfo& member : members) node_packet_write_info(packet, member);
}

bool node_packet_read_members(Packet& packet, std::vector<ServerNodeInfo>* members) {
    s64 count = 0;
    if (!packet_read(packet, &count)) return false;
    if (!packet_count_fits(packet, count, membership_entry_min_bytes)) return packet_reader_fail(packet);
    members->resize(static_cast<std::size_t>(count));
    for (ServerNodeInfo& member : *members) {
        if (!node_packet_read_info(packet, &member)) return false;
    }
    return true;
}

std::vector<ServerNodeInfo> server_node_collect_membership() {
    const ServerNodeDiscovery& discovery = server_node_discovery();
    std::vector<ServerNodeInfo> members;
    if (!discovery.self.id.empty()) members.push_back(discovery.self);
    for (const ServerNode& node : discovery.nodes) {
        // Beside this server a full node list would be one entry more than a peer reads.
        if (members.size() == static_cast<std::size_t>(packet_count_limit)) break;
        if (node.id.empty() || node.advertise.host.empty() || node.stale) continue;
        members.push_back({node.id, node.advertise});
    }
    return members;
}

void server_node_send_hello(ENetPeer* peer) {
    const ServerNodeDiscovery& discovery = server_node_discovery();
    if (peer == nullptr || !discovery.enabled) return;
    Packet packet;
    packet_write(packet, NODE_PACKET_TYPE::HELLO);
    packet_write(packet, node_protocol_version);
    node_packet_write_info(packet, discovery.self);
    server_node_packet_send(peer, packet);
}

void server_node_send_membership(ENetPeer* peer) {
    if (peer == nullptr || !server_node_discovery().enabled) return;
    Packet packet;
    packet_write(packet, NODE_PACKET_TYPE::MEMBERSHIP);
    node_packet_write_members(packet, server_node_collect_membership());
    server_node_packet_send(peer, packet);
}

void server_node_send_heartbeat(ServerNode* node) {
    if (node == nullptr || !node->connected || node->peer == nullptr) return;
    Packet packet;
    packet_write(packet, NODE_PACKET_TYPE::HEARTBEAT);
    packet_write(packet, std::string_view(server_node_discovery().self.id));
    server_node_send_packet(node, packet);
}

bool server_node_packet_failed(const Packet& packet, ENetPeer* peer, const ServerNode* node, NODE_PACKET_TYPE type) {
    if (!packet.failed) return false;
    NodePeerState& state = server_node_peer_state(peer);
    if (const s64 times =
            interval_line_due(state.malformed_line, monotonic_seconds(), server_limits().bound_log_interval_s)) {
        log_warning(NETWORK, "Dropping malformed node packet type=% from node=% at % (% since the last line).",
                    node_packet_type_name(type), Untrusted{id_or_unknown(node)}, peer_address(peer), times);
    }
    return true;
}

void server_node_handle_hello(ENetPeer* peer, Packet& packet) {
    u16 version = 0;
    ServerNodeInfo sender;
    packet_read(packet, &version);
    node_packet_read_info(packet, &sender);
    if (server_node_packet_failed(packet, peer, nullptr, NODE_PACKET_TYPE::HELLO)) return;
    if (version != node_protocol_version) {
        log_warning(NETWORK, "Node discovery: rejecting node % with protocol version %.", Untrusted{sender.id},
                    version);
        enet_peer_disconnect(peer, 0);
        return;
    }
    if (sender.id == server_node_discovery().self.id) {
        log_warning(NETWORK, "Node discovery: rejecting duplicate/self node id %.", Untrusted{sender.id});
        enet_peer_disconnect(peer, 0);
        return;
    }
    if (refused_as_take_over(peer, sender)) return;
    // A node is named and reached as the configuration would name and reach it, so that what it
    // says stays printable and a list made of it stays readable by every peer.
    ServerNode* node = nullptr;
    if ((sender.id.empty() || is_valid_node_id(sender.id)) && endpoint_is_acceptable(sender.advertise)) {
        node = server_node_get_or_add(sender.id, sender.advertise);
    }
    if (node == nullptr) {
        log_warning(NETWORK, "Node discovery: rejecting node % with endpoint %:%.", Untrusted{sender.id},
                    Untrusted{sender.advertise.host}, sender.advertise.port);
        enet_peer_disconnect(peer, 0);
        return;
    }
    bool was_live = node->connected && !node->stale;
    node->peer = peer;
    node->connected = true;
    node->stale = false;
    node->last_seen = monotonic_seconds();
    peer->data = node;
    if (!was_live) {
        log_info(NETWORK, "Node discovery: node joined id=% endpoint=%:%.", Untrusted{sender.id},
                 Untrusted{sender.advertise.host}, sender.advertise.port);
    }
    if (membership_answer_due(peer)) server_node_send_membership(peer);
}

void server_node_handle_membership(ENetPeer* peer, ServerNode* node, Packet& packet) {
    if (node == nullptr) {
        drop_from_stranger(peer, NODE_PACKET_TYPE::MEMBERSHIP);
        return;
    }
    if (!membership_merge_due(peer, *node)) return;
    std::vector<ServerNodeInfo> members;
    node_packet_read_members(packet, &members);
    if (server_node_packet_failed(packet, peer, node, NODE_PACKET_TYPE::MEMBERSHIP)) return;
    node->last_seen = monotonic_seconds();
    node->stale = false;
    server_node_merge_membership(*node, members);
}

void server_node_handle_heartbeat(ENetPeer* peer, ServerNode* node, Packet& packet) {
    if (node == nullptr) {
        drop_from_stranger(peer, NODE_PACKET_TYPE::HEARTBEAT);
        return;
    }
    std::string id;
    packet_read(packet, &id);
    if (server_node_packet_failed(packet, peer, node, NODE_PACKET_TYPE::HEARTBEAT)) return;
    node->last_seen = monotonic_seconds();
    node->stale = false;
    if (node->id.empty() && is_valid_node_id(id)) server_node_set_id(*node, id);
}

void server_node_handle_rpc(ENetPeer* peer, ServerNode* node, Packet& packet) {
    // A stale node is known, but counts as a stranger until it is heard from again.
    if (node == nullptr || node->stale) {
        drop_from_stranger(peer, NODE_PACKET_TYPE::NODE_RPC);
        return;
    }
    ServerNode* outer = network_node;
    network_node = node;
    dispatch_rpc_node(packet, peer, node);
    network_node = outer;
}

Packet pack_node_rpc_debug_ping(std::string_view ping) {
    Packet packet;
    packet_write(packet, NODE_PACKET_TYPE::NODE_RPC);
    packet_write(packet, RPC_NODE_ID::DEBUG_PING);
    packet_write(packet, ping);
    return packet;
}

bool send_node_rpc_debug_ping(ServerNode* node, std::string_view ping) {
    return server_node_send_packet(node, pack_node_rpc_debug_ping(ping));
}

void broadcast_node_rpc_debug_ping(std::string_view ping) {
    node_packet_broadcast(pack_node_rpc_debug_ping(ping));
}

void dispatch_rpc_node(Packet& packet, ENetPeer* peer, ServerNode* node) {
    RPC_NODE_ID request = RPC_NODE_ID::NONE;
    packet_read(packet, &request);
    if (server_node_packet_failed(packet, peer, node, NODE_PACKET_TYPE::NODE_RPC)) return;
    if (request != RPC_NODE_ID::DEBUG_PING) return;
    std::string ping;
    packet_read(packet, &ping);
    if (server_node_packet_failed(packet, peer, node, NODE_PACKET_TYPE::NODE_RPC)) return;
    handle_node_rpc_debug_ping(ping);
}

void handle_node_rpc_debug_ping(std::string_view ping) {
    log_info(NETWORK, "Node RPC debug ping from %: %", Untrusted{id_or_unknown(network_node)}, Untrusted{ping});
}
