// The network front end: where the client host's ENet events enter the server. In the receive phase
// each event goes to `process_network`, which logs connections, copies every received message into
// the frame's queue and turns a disconnect into a logout. In the process phase
// `process_server_commands` first serves what waited in the clients' backlogs, then walks the queue
// once in arrival order, and hands each message by its PACKET_TYPE to its handler, which goes on
// reading the same `Packet` after the type byte. Each client is served within its budget
// (client_budget.h): what is over waits for the next frames in its backlog, in order. An empty message
// is one like any other: it waits its turn, and its ERROR comes after the answers of those before it.
// The dispatch ends by writing the cameras it moved (camera_saves.h), once for each player.
//
// The receive phase (the frame loop) services the client host and passes every event it gets to
// `process_network`; it ends 10 ms after it began or after `receive_phase_message_limit` events,
// whichever comes first, so a steady stream of messages cannot hold the frame.
//
// A queued message whose sender has disconnected since (in the same receive phase, or thrown out by
// a world reset during the dispatch) reaches no handler: it could otherwise bind a session to a gone
// peer, and ENet places a later connection in the same peer slot. A new connection always starts
// anonymous.
//
// Handlers: the dispatch calls the functions of `ServerNetworkHandlers`. `install_server_network_handlers`
// fills it with the server's own: `handle_login_request` and `handle_logout_request` (login.h),
// `handle_debug_query_game_state` (debug_requests.h), `dispatch_rpc_client` (rpc_dispatch.h) and
// `handle_replication`, and gives the packet labels the object types' names; `init` calls it before
// the client host is first serviced. Tests install their own. A null member drops its messages.
// Main thread only.
#pragma once

#include <vector>

#include "engine/types.h"

struct Packet;
typedef struct _ENetPeer ENetPeer;
typedef struct _ENetEvent ENetEvent;
typedef struct _ENetHost ENetHost;

inline constexpr s64 receive_phase_message_limit = 4096;

struct ServerNetworkHandlers {
    void (*login_request)(Packet& packet, ENetPeer* peer) = nullptr;
    void (*logout)(ENetPeer* peer) = nullptr;
    void (*rpc)(Packet& packet, ENetPeer* peer) = nullptr;
    void (*debug_query_game_state)(ENetPeer* peer, Packet& packet) = nullptr;
    void (*replication)(Packet& packet) = nullptr;
};

ServerNetworkHandlers& server_network_handlers();
// Installs the server's own handlers and the object types' names of the packet labels.
void install_server_network_handlers();

// One received message waiting for the process phase.
struct QueuedServerPacket {
    ENetPeer* peer = nullptr;
    const u8* data = nullptr;  // a private copy in the frame's temporary storage; null when empty
    s64 count = 0;             // 0 for an empty message
    u32 connect_id = 0;        // the peer's connection when the message came
    bool sender_gone = false;  // the peer disconnected after sending it
};

// The frame's received messages in arrival order; emptied by the dispatch.
const std::vector<QueuedServerPacket>& queued_server_packets();

// Handles one event of the client host (connect, receive, disconnect; others are ignored).
void process_network(const ENetEvent& event);
// Copies `count` bytes into the frame's temporary storage and queues them; a count of 0 queues an
// empty message, a negative one nothing.
void queue_server_packet(ENetPeer* peer, const u8* bytes, s64 count);
// Dispatches the waiting backlogs, then the queued messages in arrival order, each client within its
// budget, then empties the queue.
void process_server_commands();
// Disconnects every connection of the host that has not logged in within `login_timeout_s` of when
// this first saw it, so that connections that never log in cannot hold the host's slots. The
// receive phase calls it once a frame, after servicing the host.
void close_connections_past_login_time_out(ENetHost* host, f64 now_s);

// Client replication messages are read and discarded: a replication-type byte, and for UPDATE an
// object-type byte. A missing byte leaves the packet failed, which the dispatch reports.
void handle_replication(Packet& packet);
void handle_replication_update(Packet& packet);
