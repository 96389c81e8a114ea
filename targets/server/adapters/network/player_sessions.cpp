#include "targets/server/adapters/network/player_sessions.h"

#include "game/simulation/player.h"
#include "game/simulation/player_households.h"

namespace {

ServerPlayerSessions sessions;

}  // namespace

ServerPlayerSessions& server_player_sessions() {
    return sessions;
}

bool bind_server_player_session(player_id player, ENetPeer* peer) {
    if (player.value == 0 || peer == nullptr) return false;
    sessions.peers.insert_or_assign(player.value, peer);
    sessions.announced.erase(player.value);
    return true;
}

bool unbind_server_player_session(player_id player, ENetPeer* peer) {
    const auto found = sessions.peers.find(player.value);
    if (found == sessions.peers.end()) return false;
    if (peer != nullptr && found->second != peer) return false;
    sessions.peers.erase(found);
    sessions.announced.erase(player.value);
    return true;
}

bool announce_server_player_session(player_id player) {
    if (!sessions.peers.contains(player.value)) return false;
    sessions.announced.insert(player.value);
    return true;
}

bool server_player_session_announced(player_id player) {
    return sessions.announced.contains(player.value);
}

ENetPeer* server_player_session_peer(player_id player) {
    if (player.value == 0) return nullptr;
    const auto found = sessions.peers.find(player.value);
    return found == sessions.peers.end() ? nullptr : found->second;
}

ENetPeer* server_player_session_peer(const Player* player) {
    return player == nullptr ? nullptr : server_player_session_peer(player->id);
}

void reset_server_player_sessions() {
    sessions.peers.clear();
    sessions.announced.clear();
    // A household is the players logged in from one address: none are once the sessions are gone.
    reset_player_households();
}
