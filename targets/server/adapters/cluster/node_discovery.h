// Node discovery: the other servers of a cluster that this one knows, the node host they talk over,
// and the passes that greet, watch and dial them again. Nodes share membership and heartbeats only;
// no game state crosses between them. Main thread only: start-up, the receive phase of each frame
// and the shutdown.
//
// A server without an advertise endpoint is a single node: it makes no node host, dials nobody and
// accepts nothing, and every function below but start does nothing.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "engine/interval_line.h"
#include "engine/types.h"
#include "game/server_config.h"

struct Packet;
typedef struct _ENetHost ENetHost;
typedef struct _ENetPeer ENetPeer;
typedef struct _ENetEvent ENetEvent;

// How a node describes itself: in its HELLO, and in every entry of a membership list.
struct ServerNodeInfo {
    std::string id;
    Cluster_Endpoint advertise;
};

// One known node. Records never move, so a peer's user data may point at one; a record is emptied
// for another node only when the list is full and no connection or dial holds it.
struct ServerNode {
    std::string id;              // empty until a HELLO or HEARTBEAT names the node
    Cluster_Endpoint advertise;  // dialled, or announced by the node
    ENetPeer* peer = nullptr;    // the latest connection or attempt to this node
    bool connected = false;      // from its accepted HELLO until its peer disconnects
    bool stale = false;          // silent for 10 s while connected, or lost after a disconnect
    f64 last_seen = 0;           // monotonic seconds of its last HELLO, MEMBERSHIP or HEARTBEAT
    f64 last_connect_attempt = 0;
    // Membership entries of this node refused since they were last reported, once per interval.
    std::size_t refused_entries = 0;
    IntervalLine refusal_line;
};

// What the node host keeps of one connection, by its peer slot. Emptied as a connection opens, so
// that a new connection in the slot starts afresh.
struct NodePeerState {
    // When the connection opened: its HELLO must be accepted within `node_hello_timeout_s`.
    f64 connected_s = 0;
    // The membership list is sent in answer to the connection's first accepted HELLO, and to a
    // HELLO sent again only once `node_membership_answer_interval_s` has passed since.
    bool membership_answered = false;
    f64 membership_answered_s = 0;
    // A list the connection sends is merged when it is the first, or once
    // `node_membership_merge_interval_s` has passed since the last merged; sooner ones are dropped.
    bool membership_merged = false;
    f64 membership_merged_s = 0;
    IntervalLine dropped_list_line;
    // Messages dropped unread because the connection's HELLO was not accepted, and messages that
    // could not be read: one line per interval each, with the count.
    IntervalLine stranger_line;
    IntervalLine malformed_line;
};

struct ServerNodeDiscovery {
    bool enabled = false;
    ServerNodeInfo self;
    std::vector<Cluster_Endpoint> seeds;
    std::deque<ServerNode> nodes;  // in the order learned; a deque keeps every record in place
    ENetHost* node_host = nullptr;
    f64 last_heartbeat_time = 0;
    f64 last_reconnect_time = 0;
};

// Peers read at most this many membership entries, so the list never grows past it.
inline constexpr std::size_t server_node_limit = 4096;
// Dials that may be under way at once, counting the look-ups of names that failed since the last
// reconnect pass: half the node host's peers, the other half kept for nodes that greet this one.
inline constexpr std::size_t server_node_dial_limit = 32;

ServerNodeDiscovery& server_node_discovery();

// False only when the node host cannot be bound.
bool server_nodes_start(const ServerConfig& config);
// The receive phase's pass: at most `node_events_per_frame` events of the node host (the rest wait
// for the next frames), then the doors, then the heartbeats, stale marks and dials that are due.
// The doors are the client port's: one address holds at most `node_connections_per_address` of the
// host's peers (the network library ignores a further connect), an attempt that does not finish its
// handshake within `handshake_timeout_s` is dropped, and a connection is let go at once when no
// HELLO of it was accepted within `node_hello_timeout_s` of its opening, or when more than
// `node_unacknowledged_output_bytes` of what it was sent waits for its acknowledgement.
void server_nodes_update();
void server_nodes_shutdown();

// Dials an endpoint unless it is this server, already connected or being dialled, or was dialled
// less than 2 s ago, and while the dial limit allows. A numeric address is taken as it is; a name
// is looked up on the main thread, which may block, so only the operator's seeds may hold one (the
// protocol refuses a peer's host that is no numeric address). True when a dial started or the node
// is connected.
bool server_node_connect_endpoint(const Cluster_Endpoint& endpoint, f64 now);

bool cluster_endpoint_equal(const Cluster_Endpoint& a, const Cluster_Endpoint& b);
ServerNode* server_node_find_by_id(std::string_view id);
ServerNode* server_node_find_by_endpoint(const Cluster_Endpoint& endpoint);
ServerNode* server_node_find_by_peer(const ENetPeer* peer);
// Names the record, and keeps the lookup by id true: every change of a record's id goes here.
void server_node_set_id(ServerNode& node, std::string_view id);
bool server_node_is_self_endpoint(const Cluster_Endpoint& endpoint);
// The record with that id, else the one at that endpoint (which takes a non-empty id), else a new
// one. A full list gives up a record that is neither connected nor being dialled for it; null when
// every record is.
ServerNode* server_node_get_or_add(std::string_view id, const Cluster_Endpoint& endpoint);

// The state of a peer of the node host.
NodePeerState& server_node_peer_state(const ENetPeer* peer);

void server_node_process_event(const ENetEvent& event);

// One reliable packet on channel 0 holding a copy of the bytes; false when refused.
bool server_node_packet_send(ENetPeer* peer, const Packet& packet);
// False unless the node is connected and has a peer.
bool server_node_send_packet(ServerNode* node, const Packet& packet);
// To every connected node that is not stale, one packet each.
void node_packet_broadcast(const Packet& packet);
