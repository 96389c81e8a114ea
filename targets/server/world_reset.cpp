#include "targets/server/world_reset.h"

#include <enet/enet.h>

#include "game/simulation/host_lifecycle.h"
#include "game/simulation/players_table.h"
#include "game/world/chunk_group.h"
#include "game/world/tilemap.h"
#include "targets/server/adapters/persistence/chunk_waiters.h"
#include "targets/server/adapters/persistence/persistence_frame.h"
#include "targets/server/adapters/persistence/world_change_consumers.h"
#include "targets/server/adapters/replication/replication.h"
#include "targets/server/chunk_generation/chunk_generation_workers.h"
#include "targets/server/runtime.h"

namespace {

void disconnect_every_player() {
    // TODO(network): ask each player's session peer to disconnect with world_reset_disconnect_data.
    for_each_player([](Player& player) {
        (void)player; /* TODO(network): player.logged_in = false */
    });
    // TODO(network): reset_server_player_sessions(); logged_in_player_count = 0;
    reset_server_chunk_waiters();
    // TODO(network): enet_host_flush of the client host.
}

void empty_server_lists() {
    // TODO(events): chunk_subscriptions.
    pending_chunk_snapshots().clear();
    pending_chunk_ready_acks().clear();
    // TODO(login): pending_starting_bundle_markers.
}

}  // namespace

void reset_world_state() {
    reset_authoritative_host();
    reset_server_world_change_consumers();
    disconnect_every_player();
    shutdown_chunk_groups();
    stop_server_chunk_generation();
    reset_server_persistence_state();
    // TODO(rpc): reset_player_timetable_persistence_retries();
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
