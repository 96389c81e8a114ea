#include "targets/server/adapters/network/debug_requests.h"

#include <enet/enet.h>

bool peer_is_loopback(const ENetPeer* peer) {
    return peer != nullptr && (ENET_NET_TO_HOST_32(peer->address.host) >> 24) == 127;
}
DebugGameStateSnapshot build_debug_game_state_snapshot(world_tile, world_tile, player_id) {
    return {};
}
void handle_debug_query_game_state(ENetPeer*, Packet&) {}
void send_debug_group_stats() {}
void handle_rpc_debug_clear_world() {}
