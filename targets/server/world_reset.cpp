#include "targets/server/world_reset.h"

#include <enet/enet.h>

#include "game/simulation/host_lifecycle.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/world/chunk_group.h"
#include "game/world/tilemap.h"
#include "targets/server/adapters/network/chunk_subscriptions.h"
#include "targets/server/adapters/network/initial_state_stream.h"
#include "targets/server/adapters/network/login.h"
#include "targets/server/adapters/network/onboarding.h"
#include "targets/server/adapters/network/player_sessions.h"
#include "targets/server/adapters/network/server_context.h"
#include "targets/server/adapters/network/world_clock_ticks.h"
#include "targets/server/adapters/persistence/chunk_waiters.h"
#include "targets/server/adapters/persistence/exchange_subscriptions.h"
#include "targets/server/adapters/persistence/persistence_frame.h"
#include "targets/server/adapters/persistence/player_timetable_persistence.h"
#include "targets/server/adapters/persistence/world_change_consumers.h"
#include "targets/server/adapters/replication/replication.h"
#include "targets/server/chunk_generation/chunk_generation_workers.h"
#include "targets/server/runtime.h"

namespace {

void disconnect_every_player() {
    for_each_player([](Player& player) {
        if (ENetPeer* peer = server_player_session_peer(player.id)) {
            enet_peer_disconnect(peer, world_reset_disconnect_data);
        }
        player.logged_in = false;
    });
    reset_server_player_sessions();
    reset_initial_state_streams();
    reset_server_chunk_waiters();
    logged_in_player_count = 0;
    // The disconnect requests leave now, before the world they refer to is gone.
    if (ENetHost* host = server_client_host()) enet_host_flush(host);
}

void empty_server_lists() {
    reset_chunk_subscriptions();
    reset_replication_state();
    pending_starting_bundle_markers().clear();
    // The clock is loaded afresh: a setting of the frame before the reset must not overwrite it.
    forget_world_clock_setting();
    // The exchanges they watched are gone with the chunks.
    reset_server_exchange_subscriptions();
}

}  // namespace

void reset_world_state() {
    reset_authoritative_host();
    reset_server_world_change_consumers();
    disconnect_every_player();
    shutdown_chunk_groups();
    stop_server_chunk_generation();
    reset_server_persistence_state();
    reset_player_timetable_persistence_retries();
    reset_authoritative_world_storage();
    empty_server_lists();
    clear_tilemap(tilemap);
    // The player and subscription counters stay: the id watermarks set them again from the database.
    IdCounters& ids = server_runtime.ids;
    ids.next_entity_id.store(1);
    ids.next_block_id.store(1);
    ids.next_item_stack_id.store(1);
    ids.next_task_id.store(1);
    init_tilemap(tilemap, ids);
}
