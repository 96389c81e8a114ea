#include "targets/server/adapters/network/world_clock_ticks.h"

#include <cmath>
#include <optional>

#include "engine/log.h"
#include "engine/platform/clock.h"
#include "game/simulation/world_clock.h"
#include "targets/server/adapters/network/client_lines.h"
#include "targets/server/adapters/network/debug_requests.h"
#include "targets/server/adapters/network/network_peer.h"
#include "targets/server/adapters/network/server_context.h"
#include "targets/server/adapters/rpc/server_events.h"
#include "targets/server/database/db_connection.h"
#include "targets/server/database/db_world_clock.h"
#include "targets/server/runtime.h"

namespace {

struct WorldClockSetting {
    f64 phase = 0;
    f64 rate = 0;
};

struct WorldClockSettings {
    // The frame's last accepted setting, until the frame applies it.
    std::optional<WorldClockSetting> pending;
    // A setting was applied that no store has written since.
    bool unstored = false;
};

WorldClockSettings& settings() {
    static WorldClockSettings state;
    return state;
}

// NaN fails both comparisons, so it is refused with the values out of range.
bool within(f64 value, f64 highest) {
    return value >= 0 && value <= highest;
}

// A setting is sent as fast as a client sends it: its rejection is said once per interval for the
// sender's address.
s64 rejected_line_due(const ENetPeer* peer, u8 line) {
    return client_line_due(peer, RPC_CLIENT_ID::DEBUG_SET_WORLD_CLOCK, line, monotonic_seconds());
}

f64 since_last_store() {
    return server_runtime.server_time - server_runtime.last_clock_persist_time;
}

// The periodic store, or a setting's store held back by the spacing.
bool store_due() {
    return since_last_store() >= world_clock_store_period_s ||
           (settings().unstored && since_last_store() >= world_clock_setting_store_spacing_s);
}

}  // namespace

void update_world_clock(f64 dt) {
    advance_world_clock(world_clock, dt);
    if (server_runtime.server_time - server_runtime.last_clock_broadcast_time >= world_clock_broadcast_period_s) {
        broadcast_world_clock_snapshot();
    }
    // A failed store leaves the remembered time where it was, so the next frame tries again.
    if (db_main_connected() && store_due()) persist_world_clock();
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
    settings().unstored = false;
    return true;
}

void handle_rpc_debug_set_world_clock(f64 phase, f64 rate) {
    const Client_Context& client = server_context().network_client;
    constexpr u8 phase_line = 0;
    constexpr u8 rate_line = 1;
    constexpr u8 stranger_line = 2;
    if (!peer_is_loopback(client.peer)) {
        if (const s64 times = rejected_line_due(client.peer, stranger_line)) {
            log_warning(NETWORK,
                        "Dropped the debug world-clock setting of player %, whose peer is not local; % dropped from % "
                        "since the last line.",
                        client.id, times, peer_address_text(client.peer));
        }
        return;
    }
    if (!within(phase, debug_world_clock_phase_limit)) {
        if (const s64 times = rejected_line_due(client.peer, phase_line)) {
            log_warning(
                NETWORK,
                "Rejected debug world-clock phase % from player %; % phases rejected from % since the last line.",
                phase, client.id, times, peer_address_text(client.peer));
        }
        return;
    }
    if (!within(rate, debug_world_clock_rate_limit)) {
        if (const s64 times = rejected_line_due(client.peer, rate_line)) {
            log_warning(NETWORK,
                        "Rejected debug world-clock rate % from player %; % rates rejected from % since the last line.",
                        rate, client.id, times, peer_address_text(client.peer));
        }
        return;
    }
    settings().pending = WorldClockSetting{phase, rate};
}

void apply_world_clock_setting() {
    WorldClockSettings& state = settings();
    if (!state.pending) return;
    world_clock_set_day_phase(world_clock, state.pending->phase);
    world_clock.rate = state.pending->rate;
    state.pending.reset();
    state.unstored = true;
    if (db_main_connected() && store_due()) persist_world_clock();
    broadcast_world_clock_snapshot();
}

void forget_world_clock_setting() {
    settings().pending.reset();
    settings().unstored = false;
}
