#include "targets/server/adapters/network/server_context.h"

#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "targets/server/adapters/network/login.h"
#include "targets/server/adapters/network/player_sessions.h"

namespace {

thread_local ServerContext context;
ENetHost* client_host = nullptr;

}  // namespace

ServerContext& server_context() {
    return context;
}

Client_Context make_client_context(ENetPeer* peer) {
    Client_Context client{peer, player_id{}, nullptr};
    if (peer == nullptr) return client;
    const std::optional<player_id> id = peer_player_id(peer);
    if (!id) return client;
    client.id = *id;
    client.player = get_player(*id);
    return client;
}

bool client_context_valid(const Client_Context& client) {
    return client.peer != nullptr && client.player != nullptr && client.player->logged_in &&
           server_player_session_peer(client.player->id) == client.peer;
}

ScopedNetworkClient::ScopedNetworkClient(const Client_Context& client) : outer_(context.network_client) {
    context.network_client = client;
}

ScopedNetworkClient::~ScopedNetworkClient() {
    context.network_client = outer_;
}

ScopedAnsweredPeer::ScopedAnsweredPeer(ENetPeer* peer) : outer_(context.answered_peer) {
    context.answered_peer = peer;
}

ScopedAnsweredPeer::~ScopedAnsweredPeer() {
    context.answered_peer = outer_;
}

ENetHost* server_client_host() {
    return client_host;
}

void set_server_client_host(ENetHost* host) {
    client_host = host;
}
