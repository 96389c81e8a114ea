#include "targets/server/frame_loop.h"

#include <cmath>

#include <enet/enet.h>

#include "engine/log.h"
#include "engine/metrics.h"
#include "engine/platform/clock.h"
#include "game/economy/economy_daily_close.h"
#include "game/production/craft_scheduling.h"
#include "game/server_limits.h"
#include "game/simulation/committed_change_journal.h"
#include "game/simulation/game_command_queue.h"
#include "game/simulation/players_table.h"
#include "game/simulation/timetable_reconciliation.h"
#include "game/simulation/world_clock.h"
#include "game/world/chunk_group.h"
#include "game/world/group_membership.h"
#include "game/world/tilemap.h"
#include "targets/server/adapters/cluster/node_discovery.h"
#include "targets/server/adapters/network/debug_requests.h"
#include "targets/server/adapters/network/frame_temporary_storage.h"
#include "targets/server/adapters/network/half_open_connections.h"
#include "targets/server/adapters/network/initial_state_stream.h"
#include "targets/server/adapters/network/login.h"
#include "targets/server/adapters/network/network_front_end.h"
#include "targets/server/adapters/network/onboarding.h"
#include "targets/server/adapters/network/server_context.h"
#include "targets/server/adapters/network/world_clock_ticks.h"
#include "targets/server/adapters/persistence/persistence_frame.h"
#include "targets/server/adapters/persistence/player_timetable_persistence.h"
#include "targets/server/adapters/replication/replication.h"
#include "targets/server/chunk_generation/chunk_generation_workers.h"
#include "targets/server/database/db_connection.h"
#include "targets/server/database/db_connection_loss.h"
#include "targets/server/database/db_pipeline.h"
#include "targets/server/frame_work_stats.h"
#include "targets/server/runtime.h"

namespace {

// Seconds of server time at which each timed duty last ran.
f64 last_heartbeat_time = 0;
bool connection_loss_reported = false;

// There is no reconnect of the main connection: a server that played on without it would store
// nothing from then on, so it stops and a supervisor restarts it from the last committed state.
void stop_when_database_lost() {
    if (connection_loss_reported || !db_connection_lost(db_main_connection())) return;
    connection_loss_reported = true;
    if (db_main_connection().pipeline_lost) {
        log_error(DATABASE, "The main database connection could not return to pipeline mode. Shutting down.");
    } else {
        log_error(DATABASE, "The main database connection was lost. Shutting down.");
    }
    server_stop_on_failure();
}

// A database that goes on refusing the frames' rows holds every later frame back: past the bound the
// server stops rather than play on storing nothing, and says what was refused.
void stop_when_database_refuses() {
    const Db_Connection& connection = db_main_connection();
    if (connection.refusing_since == 0 || !server_running.load()) return;
    const f64 refusing_s = monotonic_seconds() - connection.refusing_since;
    if (!(refusing_s > server_limits().database_refusal_s)) return;
    log_error(DATABASE, "The database went on refusing % for % s: %. Shutting down.", connection.refused_write,
              refusing_s, Untrusted{connection.refused_message});
    server_stop_on_failure();
}

// Hands every event of the client host to the front end. The first service waits up to 10 ms for
// traffic, which paces an idle server; the phase ends 10 ms after it began or after 4096 events, so
// a steady stream of messages cannot keep the frame from going on.
void service_client_host() {
    ENetHost* host = server_client_host();
    if (host == nullptr) return;
    const f64 start = monotonic_seconds();
    s64 events = 0;
    f64 elapsed_ms = 0;
    while (receive_phase_continues(elapsed_ms, events)) {
        ENetEvent event;
        const FrameWorkClock before = frame_work_clock_now();
        const int serviced = enet_host_service(host, &event, receive_phase_wait_ms(elapsed_ms));
        frame_work_note_wait(before, frame_work_clock_now());
        if (serviced <= 0) break;
        process_network(event);
        events += 1;
        elapsed_ms = perf_elapsed_ms(start);
    }
}

}  // namespace

f64 frame_clamp_dt(f64 raw_dt) {
    return frame_dt_limit_s > raw_dt ? raw_dt : frame_dt_limit_s;
}

bool replication_tick_due(f64 accumulator, f64 interval) {
    return accumulator > interval;
}

bool heartbeat_due(f64 server_time, f64 last) {
    return !(server_time - last <= heartbeat_interval_s);
}

bool receive_phase_continues(f64 elapsed_ms, s64 events) {
    return elapsed_ms < receive_phase_ms && events < receive_phase_message_limit;
}

u32 receive_phase_wait_ms(f64 elapsed_ms) {
    const f64 left = std::ceil(receive_phase_ms - elapsed_ms);
    return left > 0 ? static_cast<u32>(left) : 0;
}

void server_run_frame(f64& last_frame_time) {
    Db_Connection& connection = db_main_connection();
    if (connection.pipeline_active) db_async_pump(connection);
    ServerFrameTiming timing;
    server_begin_frame(last_frame_time, timing);
    server_receive_frame();
    server_process_frame_commands();
    server_integrate_frame();
    server_simulate_frame(timing.clamped_dt);
    server_publish_frame();
    server_finish_frame(timing);
    stop_when_database_lost();
    stop_when_database_refuses();
}

void server_begin_frame(f64& last_frame_time, ServerFrameTiming& timing) {
    const f64 now = monotonic_seconds();
    const f64 raw = now - last_frame_time;
    last_frame_time = now;
    timing.frame_start = now;
    server_runtime.raw_dt = raw;
    server_runtime.server_time += raw;

    if (heartbeat_due(server_runtime.server_time, last_heartbeat_time)) {
        log(Log_Flags::VERBOSE_ONLY, "heartbeat frame=% t=% active_groups=% chunks=% players=% logged_in=%",
            server_runtime.frame_counter, server_runtime.server_time, tilemap.active_groups.size(),
            tilemap.chunk_table.size(), player_count(), logged_in_player_count);
        last_heartbeat_time = server_runtime.server_time;
        timing.heartbeat_logged = true;
    }

    const f64 clamped = frame_clamp_dt(raw);
    server_runtime.replication_accumulator += clamped;
    server_runtime.clamped_dt = clamped;
    timing.clamped_dt = clamped;
    update_world_clock(clamped);
    economy_advance_day(server_world_clock_time());
}

void server_receive_frame() {
    TimedSection section("server_receive_frame");
    service_client_host();
    drop_stalled_handshakes(server_client_host(), monotonic_seconds());
    close_connections_past_login_time_out(server_client_host(), monotonic_seconds());
    server_nodes_update();
}

void server_process_frame_commands() {
    TimedSection section("server_process_frame_commands");
    reconcile_all_player_timetables(server_world_clock_time());
    process_server_commands();
    // The frame's clock setting takes effect before its commands are carried out, which read the clock.
    apply_world_clock_setting();
    advance_initial_state_streams();
    drain_authoritative_game_commands();
    schedule_authoritative_workshop_crafts();
    // The answers to this frame's requests leave now, not behind the chunk groups' step and the
    // replication tick: a query then waits for the receive phase and the requests before it only.
    // Each connection's messages keep their order; they only leave in more datagrams.
    if (ENetHost* host = server_client_host()) enet_host_flush(host);
}

void server_integrate_frame() {
    TimedSection section("server_integrate_frame");
    pre_update();
    flush_pending_chunk_snapshots();
    flush_pending_init_acks();
    process_pending_starter_states();
}

void server_simulate_frame(f64 dt) {
    TimedSection section("server_simulate_frame");
    migrate_group_crossers();
    // Groups that are not active tick nothing: with none active the step would only wake eight
    // threads a frame, which is most of what an idle server would spend.
    if (!tilemap.active_groups.empty()) run_chunk_groups(dt, server_runtime.frame_counter);
    commit_authoritative_world_changes();
    retry_pending_server_destroys();
}

void server_publish_frame() {
    if (replication_tick_due(server_runtime.replication_accumulator, server_runtime.replication_interval_s)) {
        {
            TimedSection section("server_publish_frame");
            send_replication_update();
            send_debug_group_stats();
        }
        server_runtime.replication_accumulator -= server_runtime.replication_interval_s;
    }
    if (db_main_connected()) {
        TimedSection section("server_publish_frame");
        checkpoint_generated_blocks();
    }
    flush_player_timetable_persistence_retries();
    // Every game row of the frame goes out here, the dirty blocks and entities with the goods they
    // moved, or none does while the database is behind.
    db_flush_frame();
    {
        TimedSection section("server_publish_frame");
        if (ENetHost* host = server_client_host()) enet_host_flush(host);
    }
}

void server_finish_frame(const ServerFrameTiming& timing) {
    {
        TimedSection section("server_finish_frame");
        end_of_frame();
    }
    const f64 frame_ms = perf_elapsed_ms(timing.frame_start);
    frame_work_finish_frame(frame_ms, server_runtime.raw_dt, timing.clamped_dt);
    const bool slow = server_perf_log_frame(frame_ms);
    server_runtime.frame_counter += 1;
    report_all_metrics(slow || timing.heartbeat_logged, server_runtime.frame_counter);
    if (server_runtime.frame_counter % 1000000 == 0) log_info("ups: %", 1.0 / timing.clamped_dt);
}

bool server_perf_log_frame(f64 frame_ms) {
    const bool slow = !(slow_frame_ms > frame_ms);
    if (!slow) return false;
    for (const ChunkGroup* group : tilemap.active_groups) {
        log(PERF | Log_Flags::TO_FILE_ONLY,
            "[% frame=%] PERF group id=% total_ms=%ms pre_ms=%ms update_ms=%ms post_ms=%ms steps=% chunks=% "
            "entities=% items=%\n",
            monotonic_seconds(), server_runtime.frame_counter, group->id, perf_format_ms(group->perf_total_ms),
            perf_format_ms(group->perf_pre_ms), perf_format_ms(group->perf_update_ms),
            perf_format_ms(group->perf_post_ms), group->perf_step_count, group->perf_chunk_count,
            group->perf_entity_count, group->perf_item_count);
    }
    return true;
}
