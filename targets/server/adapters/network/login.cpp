#include "targets/server/adapters/network/login.h"

#include <enet/enet.h>

constinit s64 logged_in_player_count = 0;

std::optional<player_id> peer_player_id(const ENetPeer* peer) {
    if (peer == nullptr || peer->data == nullptr) return std::nullopt;
    return player_id{*static_cast<const u64*>(peer->data)};
}
void clear_peer_player_id(ENetPeer*) {}
void handle_login_request(Packet&, ENetPeer*) {}
void send_login_reply(ENetPeer*, LOGIN_RESULT, player_id, vec2) {}
Player* register_new_player(player_id, std::string_view) {
    return nullptr;
}
vec2 player_login_camera_position(const Player*) {
    return {};
}
void handle_logout_request(ENetPeer*) {}
bool save_player_camera_position(player_id, vec2) {
    return false;
}
void handle_rpc_save_camera_position(vec2) {}
void send_init_player_contracts(ENetPeer*, player_id) {}
