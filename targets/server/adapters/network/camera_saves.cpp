#include "targets/server/adapters/network/camera_saves.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "targets/server/adapters/network/login.h"
#include "targets/server/adapters/network/server_context.h"

namespace {

// Players whose camera moved since the last write, each once: at most one for each logged-in player.
std::vector<player_id> moved;

}  // namespace

void handle_rpc_save_camera_position(vec2 camera_position) {
    // A position that is not finite would be handed out at every later login and stored as is.
    if (!std::isfinite(camera_position.x) || !std::isfinite(camera_position.y)) return;
    Player* player = server_context().network_client.player;
    if (player == nullptr) return;
    const bool waiting = std::ranges::find(moved, player->id) != moved.end();
    player->saved_camera_pos = camera_position;
    player->saved_camera_pos_set = true;
    if (!waiting) moved.push_back(player->id);
}

void write_moved_camera_positions() {
    for (const player_id id : moved) {
        const Player* player = get_player(id);
        // Gone with a world reset since it moved: nothing is left to store.
        if (player == nullptr || !player->saved_camera_pos_set) continue;
        save_player_camera_position(id, player->saved_camera_pos);
    }
    moved.clear();
}

void reset_camera_saves() {
    moved.clear();
}
