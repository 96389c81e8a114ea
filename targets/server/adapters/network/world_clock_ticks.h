// World-clock ticks: the per-frame advance of the world clock, its snapshots to the clients (at
// login, every 10 s of server time, after a debug change) and its store in the database (every
// 30 s of server time, within a second of a debug change, at shutdown), and the debug request that
// sets it.
//
// The clock advances by the clamped frame time, while both schedules count `server_time`, the
// raw frame times summed: a slow frame moves the clock at most 0.25 s worth but counts in full
// towards the next snapshot and store. A period restarts at the frame that served it. A store that
// cannot be handed to the database is tried again every frame until one succeeds.
//
// Setting the clock stops or hastens time for every player, so it is the operator's: only a local
// (loopback) peer is served, and the others are dropped with one line per address per interval. A
// frame applies only the last setting it was sent, whoever sent it, once its requests are
// dispatched, and broadcasts it once; a changed clock is stored at most once per
// `world_clock_setting_store_spacing_s`, so that a stream of settings costs the database a row a
// second rather than one a setting.
//
// Main thread only: the tick runs in the begin phase, the debug request and the frame's setting in
// the process phase.
#pragma once

#include "engine/types.h"

typedef struct _ENetPeer ENetPeer;

inline constexpr f64 world_clock_broadcast_period_s = 10.0;
inline constexpr f64 world_clock_store_period_s = 30.0;
// The highest day phase (game seconds) and rate the debug request accepts.
inline constexpr f64 debug_world_clock_phase_limit = 86400.0;
inline constexpr f64 debug_world_clock_rate_limit = 10.0;
// The least server time between two stores that a debug change brings forward; a change within it
// is stored once it has passed.
inline constexpr f64 world_clock_setting_store_spacing_s = 1.0;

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
// DEBUG_SET_WORLD_CLOCK of the client in the request context: takes the time of day of the current
// day and the rate as the frame's setting, in place of any earlier one of the frame. A peer that is
// not local, a phase outside [0, 86400] or a rate outside [0, 10] (or not a number) is refused with
// its warning and changes nothing.
void handle_rpc_debug_set_world_clock(f64 phase, f64 rate);
// Applies the frame's setting, if one came: sets the clock, stores it unless a store came within
// the spacing (then the tick stores it once the spacing is over), and broadcasts it. Called once a
// frame after the requests are dispatched.
void apply_world_clock_setting();
// Forgets a setting not yet applied or stored (the world reset, which loads the clock afresh).
void forget_world_clock_setting();
