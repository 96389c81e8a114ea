// The four messages that servers of a cluster exchange over the node host: HELLO when a connection
// opens, MEMBERSHIP in answer to an accepted HELLO, HEARTBEAT every second, and NODE_RPC, whose one
// request is the debug ping. Their layouts, senders and handlers. Main thread only, within the
// node host's per-frame update.
//
// A node is trusted only after its HELLO was accepted on that very connection: before that its
// MEMBERSHIP, HEARTBEAT and NODE_RPC messages are dropped unread, since a list of thousands of
// entries costs its reading whoever sends it. Ids that peers send pass the checks that configured
// ones pass, and a peer's host must be a numeric IPv4 address of at most 255 bytes (a name would be
// looked up on the main thread whenever it is dialled), or the HELLO is refused and the membership
// entry skipped. A HELLO sent again on a connection is answered with the membership list at most
// once per `node_membership_answer_interval_s`, and a list is merged at most once per connection and
// `node_membership_merge_interval_s` (a node sends one, in answer to a HELLO). A HELLO naming a
// live node (by its id or its endpoint) from another address and port than that node's connection
// is refused, and its connection ended, while that node's connection lives. What is dropped,
// refused or cannot be read is logged once per connection and interval, with the count.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/packet/packet.h"
#include "engine/packet/protocol.h"
#include "engine/types.h"
#include "targets/server/adapters/cluster/node_discovery.h"

inline constexpr u16 node_protocol_version = 1;

// The longest host a peer may name, in bytes. Hosts travel on in every membership list this server
// sends, so their length bounds the answer to a HELLO.
inline constexpr std::size_t peer_host_limit_bytes = 255;
// The longest node message: a full membership list of the longest ids and hosts, each entry two
// counted strings and a port. The node host takes no longer packet from a peer, and holds no more
// than two of them waiting for their fragments, where ENet would reassemble 32 MiB for anyone.
inline constexpr std::size_t node_message_limit_bytes =
    sizeof(u8) + sizeof(s64) +
    static_cast<std::size_t>(packet_count_limit) *
        (2 * sizeof(s64) + node_id_limit_bytes + peer_host_limit_bytes + sizeof(u16));
inline constexpr std::size_t node_waiting_data_limit_bytes = 2 * node_message_limit_bytes;

enum class RPC_NODE_ID : u16 {
    NONE = 0,
    DEBUG_PING = 1,
};

void server_node_send_hello(ENetPeer* peer);
void server_node_send_membership(ENetPeer* peer);
void server_node_send_heartbeat(ServerNode* node);
// This server, then every named node with a host that is not stale, in list order; at most the
// 4096 entries that a peer reads.
std::vector<ServerNodeInfo> server_node_collect_membership();

void node_packet_write_endpoint(Packet& packet, const Cluster_Endpoint& endpoint);
bool node_packet_read_endpoint(Packet& packet, Cluster_Endpoint* endpoint);
void node_packet_write_info(Packet& packet, const ServerNodeInfo& info);
bool node_packet_read_info(Packet& packet, ServerNodeInfo* info);
void node_packet_write_members(Packet& packet, const std::vector<ServerNodeInfo>& members);
// A count outside 0 to 4096, or of more entries than the bytes left could hold, fails the packet
// before the list is sized.
bool node_packet_read_members(Packet& packet, std::vector<ServerNodeInfo>* members);

// `node` is the record that the sending peer's user data names: null before its HELLO.
void server_node_handle_hello(ENetPeer* peer, Packet& packet);
void server_node_handle_membership(ENetPeer* peer, ServerNode* node, Packet& packet);
void server_node_handle_heartbeat(ENetPeer* peer, ServerNode* node, Packet& packet);
void server_node_handle_rpc(ENetPeer* peer, ServerNode* node, Packet& packet);
// Whether the packet failed; a failed one is counted in the peer's line of unreadable messages.
// The sender gets no answer and keeps its connection.
bool server_node_packet_failed(const Packet& packet, ENetPeer* peer, const ServerNode* node, NODE_PACKET_TYPE type);

// The node whose request is being handled; null outside a node request's handler.
ServerNode* server_network_node();

Packet pack_node_rpc_debug_ping(std::string_view ping);
bool send_node_rpc_debug_ping(ServerNode* node, std::string_view ping);
void broadcast_node_rpc_debug_ping(std::string_view ping);
void dispatch_rpc_node(Packet& packet, ENetPeer* peer, ServerNode* node);
void handle_node_rpc_debug_ping(std::string_view ping);
