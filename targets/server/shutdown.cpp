#include "targets/server/shutdown.h"

#include <mutex>

#include <enet/enet.h>

#include "engine/log.h"
#include "game/simulation/host_lifecycle.h"
#include "game/world/chunk_group.h"
#include "targets/server/adapters/cluster/node_discovery.h"
#include "targets/server/adapters/network/initial_state_stream.h"
#include "targets/server/adapters/network/login.h"
#include "targets/server/adapters/network/onboarding.h"
#include "targets/server/adapters/network/player_sessions.h"
#include "targets/server/adapters/network/server_context.h"
#include "targets/server/adapters/network/world_clock_ticks.h"
#include "targets/server/adapters/persistence/chunk_waiters.h"
#include "targets/server/adapters/persistence/persistence_frame.h"
#include "targets/server/adapters/persistence/persistence_state.h"
#include "targets/server/adapters/persistence/player_timetable_persistence.h"
#include "targets/server/adapters/persistence/world_change_consumers.h"
#include "targets/server/adapters/replication/replication.h"
#include "targets/server/chunk_generation/chunk_generation_workers.h"
#include "targets/server/database/db_connection.h"
#include "targets/server/database/db_connection_loss.h"
#include "targets/server/database/db_pipeline.h"
#include "targets/server/runtime.h"

namespace {

// A rolled-back clock write is noted for a retry; the stop writes the clock again itself, and a
// refusal of that write notes it anew.
void forget_world_clock_retry() {
    PersistenceState& state = persistence_state();
    std::lock_guard lock(state.dirty_queue_mutex);
    state.write_retries.take_if([](const PersistenceWriteRetry& retry) { return retry.table == "world_clock"; });
}

void reset_runtime() {
    reset_authoritative_host();
    reset_server_world_change_consumers();
    reset_server_player_sessions();
    reset_initial_state_streams();
    reset_server_persistence_state();
    reset_player_timetable_persistence_retries();
    reset_server_chunk_waiters();
    logged_in_player_count = 0;
    reset_authoritative_world_storage();
}

}  // namespace

// The stop's first pass writes everything whole in one batch, behind whatever the frames sent
// before it (drained first when one of them rolled back, so that it is written again in this
// pass); a batch of it that the server rolled back has handed its writes back to their queues, so
// they go out once more with the clock. What is still not stored after that is reported.
bool store_world_at_stop() {
    Db_Connection& connection = db_main_connection();
    log_info("Shutdown: flushing dirty persistent state.");
    if (connection.rewrite_due && db_async_drain(connection)) forget_world_clock_retry();
    const u64 answered_before = connection.resolved_batch;
    send_replication_update();
    flush_player_timetable_persistence_retries();
    bool clock_queued = persist_world_clock();
    // Every deferred block and entity goes with this batch: the stop has no later frame.
    db_flush_frame_at_stop();
    if (db_async_drain(connection) && connection.last_rolled_back_batch > answered_before) {
        log_warning(DATABASE, "Shutdown: a batch was rolled back; writing its rows once more.");
        forget_world_clock_retry();
        flush_player_timetable_persistence_retries();
        clock_queued = persist_world_clock();
        db_flush_frame_at_stop();
    }
    const bool drained = db_async_shutdown(connection);
    if (!drained) log_error(DATABASE, "Shutdown: database pipeline drain failed.");
    // A clock or bundle flag that could not even be queued is in no retry list: the stop counts it
    // here, as it counts the timetables the timetable persistence still holds.
    const bool markers_written = pending_starting_bundle_markers().empty();
    if (!markers_written) {
        log_warning(DATABASE, "Shutdown: % starting-bundle flag(s) not written.",
                    static_cast<s64>(pending_starting_bundle_markers().size()));
    }
    const bool stored = drained && clock_queued && markers_written && persistence_everything_saved() &&
                        !player_timetable_persistence_retries_waiting();
    if (!stored) log_error(DATABASE, "Shutdown: some persistent state could not be stored.");
    return stored;
}

void shutdown_server() {
    server_running.store(false);
    server_nodes_shutdown();
    shutdown_chunk_groups();
    Db_Connection& connection = db_main_connection();
    // Only a world loaded whole is stored: a start-up or a world reset that stopped part-way holds
    // defaults (the clock among them) that would overwrite the stored world.
    if (db_connected(connection) && !db_connection_lost(connection) && server_world_storable &&
        !store_world_at_stop()) {
        server_exit_code.store(1);
    }
    ENetHost* host = server_client_host();
    if (host != nullptr) enet_host_flush(host);
    stop_server_chunk_generation();
    reset_runtime();
    if (host != nullptr) {
        // A peer's player-id slot is the server's to free; the library forgets it with the peer.
        for (std::size_t i = 0; i < host->peerCount; ++i) clear_peer_player_id(&host->peers[i]);
        enet_host_destroy(host);
        set_server_client_host(nullptr);
    }
    enet_deinitialize();
    db_disconnect(connection);
    log_info(DATABASE, "Shutdown: database disconnected after persistence drain.");
}
