// The server's per-thread context (`ServerContext`) and the client on whose behalf a request runs
// (`Client_Context`), and the client host handle.
//
// `server_context()` belongs to the calling thread. Only the main thread's is used: the RPC
// dispatcher sets `network_client` for the duration of one handler call, the front end and the
// command results set `answered_peer` while they answer one client, and the chunk-snapshot sender
// points the two counters at its own while it sends one snapshot. The node whose node RPC
// is being handled is `server_network_node()` of the cluster adapter.
//
// The client host is created by the start-up (`init`, `connection_slots` peers, 2 channels) and
// destroyed by the shutdown, which set and clear the handle here; main thread only.
#pragma once

#include "engine/types.h"
#include "game/object/ids.h"

typedef struct _ENetHost ENetHost;
typedef struct _ENetPeer ENetPeer;
struct Player;

// The sender of a request, built from its peer by `make_client_context`.
struct Client_Context {
    ENetPeer* peer = nullptr;
    player_id id{};            // from the peer's player-id slot; 0 when it carries none
    Player* player = nullptr;  // the players-table record of `id`; null when there is none
};

struct ServerContext {
    Client_Context network_client;
    // Null except while one chunk snapshot is sent; `server_send_packet` then adds each accepted
    // send's packet and bytes to them.
    s64* chunk_snapshot_packet_count = nullptr;
    s64* chunk_snapshot_byte_count = nullptr;
    // Null except while a client's request is served or its command answered; `server_send_packet`
    // then charges what it sends that peer to the client's answer allowance.
    ENetPeer* answered_peer = nullptr;
};

ServerContext& server_context();

// {peer, 0, null}, then the id from the peer's slot and its player record when there is one.
Client_Context make_client_context(ENetPeer* peer);
// True exactly when the peer is non-null, the player exists and is logged in, and the session
// table maps the player to this very peer. RPCs that fail it are dropped.
bool client_context_valid(const Client_Context& client);

// Sets `network_client` for one scope and restores the earlier one after it.
class ScopedNetworkClient {
public:
    explicit ScopedNetworkClient(const Client_Context& client);
    ~ScopedNetworkClient();
    ScopedNetworkClient(const ScopedNetworkClient&) = delete;
    ScopedNetworkClient& operator=(const ScopedNetworkClient&) = delete;

private:
    Client_Context outer_;
};

// Sets `answered_peer` for one scope and restores the earlier one after it.
class ScopedAnsweredPeer {
public:
    explicit ScopedAnsweredPeer(ENetPeer* peer);
    ~ScopedAnsweredPeer();
    ScopedAnsweredPeer(const ScopedAnsweredPeer&) = delete;
    ScopedAnsweredPeer& operator=(const ScopedAnsweredPeer&) = delete;

private:
    ENetPeer* outer_;
};

// The client host; null before `init` created it and after the shutdown destroyed it.
ENetHost* server_client_host();
void set_server_client_host(ENetHost* host);
