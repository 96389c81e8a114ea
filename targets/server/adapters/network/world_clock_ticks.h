// World-clock ticks: the per-frame advance of the world clock, its snapshots to the clients (at
// login, every 10 s of server time, after a debug change) and its store in the database (every
// 30 s of server time, after a debug change, at shutdown), and the debug request that sets it.
//
// The clock advances by the clamped frame time, while both schedules count `server_time`, the
// raw frame times summed: a slow frame moves the clock at most 0.25 s worth but counts in full
// towards the next snapshot and store. A period restarts at the frame that served it. A store that
// cannot be handed to the database is tried again every frame until one succeeds.
//
// Main thread only: the tick runs in the begin phase, the debug request in the process phase.
#pragma once

#include "engine/types.h"

typedef struct _ENetPeer ENetPeer;

inline constexpr f64 world_clock_broadcast_period_s = 10.0;
inline constexpr f64 world_clock_store_period_s = 30.0;
// The highest day phase (game seconds) and rate the debug request accepts.
inline constexpr f64 debug_world_clock_phase_limit = 86400.0;
inline constexpr f64 debug_world_clock_rate_limit = 10.0;

// The frame tick, with the clamped frame time, after `server_time` has grown by the raw one.
void update_world_clock(f64 dt);
// WORLD_CLOCK_SNAPSHOT to every logged-in player; restarts the broadcast period, also when nobody
// is logged in.
void broadcast_world_clock_snapshot();
// WORLD_CLOCK_SNAPSHOT to one peer (at login); a null peer gets nothing. Leaves the period alone.
void send_world_clock_snapshot(ENetPeer* peer);
// Stores the clock's seconds on the main connection (queued when it is pipelined); restarts the
// store period on success. False, with no line, without a database; false with "World-clock
// persistence failed: %" when the write is refused. It does not ask whether the world in memory may
// be stored: the shutdown, which is what must not store a partial world, asks before it calls.
bool persist_world_clock();
// DEBUG_SET_WORLD_CLOCK: sets the time of day of the current day and the rate, stores and
// broadcasts. A phase outside [0, 86400] or a rate outside [0, 10] (or not a number) is refused
// with its warning and changes nothing.
void handle_rpc_debug_set_world_clock(f64 phase, f64 rate);
