#include "targets/server/adapters/network/world_clock_ticks.h"

#include <cmath>

#include "engine/log.h"
#include "game/simulation/world_clock.h"
#include "targets/server/adapters/network/server_context.h"
#include "targets/server/adapters/rpc/server_events.h"
#include "targets/server/database/db_connection.h"
#include "targets/server/database/db_world_clock.h"
#include "targets/server/runtime.h"

namespace {

// NaN fails both comparisons, so it is refused with the values out of range.
bool within(f64 value, f64 highest) {
    return value >= 0 && value <= highest;
}

}  // namespace

void update_world_clock(f64 dt) {
    advance_world_clock(world_clock, dt);
    if (server_runtime.server_time - server_runtime.last_clock_broadcast_time >= world_clock_broadcast_period_s) {
        broadcast_world_clock_snapshot();
    }
    // A failed store leaves the remembered time where it was, so the next frame tries again.
    if (db_main_connected() &&
        server_runtime.server_time - server_runtime.last_clock_persist_time >= world_clock_store_period_s) {
        persist_world_clock();
    }
}

void broadcast_world_clock_snapshot() {
    broadcast_rpc_world_clock_snapshot(world_clock.seconds, world_clock.rate);
    server_runtime.last_clock_broadcast_time = server_runtime.server_time;
}

void send_world_clock_snapshot(ENetPeer* peer) {
    if (peer == nullptr) return;
    send_rpc_world_clock_snapshot(peer, world_clock.seconds, world_clock.rate);
}

bool persist_world_clock() {
    if (!db_main_connected()) return false;
    Db_Status status = db_upsert_world_clock(db_main_connection(), world_clock.seconds);
    if (!status.ok) {
        log_error(DATABASE, "World-clock persistence failed: %", status.error);
        return false;
    }
    server_runtime.last_clock_persist_time = server_runtime.server_time;
    return true;
}

void handle_rpc_debug_set_world_clock(f64 phase, f64 rate) {
    player_id sender = server_context().network_client.id;
    if (!within(phase, debug_world_clock_phase_limit)) {
        log_warning(NETWORK, "Rejected debug world-clock phase % from player %.", phase, sender);
        return;
    }
    if (!within(rate, debug_world_clock_rate_limit)) {
        log_warning(NETWORK, "Rejected debug world-clock rate % from player %.", rate, sender);
        return;
    }
    world_clock_set_day_phase(world_clock, phase);
    world_clock.rate = rate;
    persist_world_clock();
    broadcast_world_clock_snapshot();
}
