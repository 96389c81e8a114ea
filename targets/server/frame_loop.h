// `server_run_frame`: one turn of the main loop, on the main thread, in seven phases: begin (frame
// time, heartbeat, world clock, economy day), receive (client host and cluster), process (requests
// and game commands), integrate (finished chunk generation, snapshots, starter states), simulate
// (the chunk groups), publish (replication, the block checkpoint, the frame's database flush, the
// client host flush) and finish (temporary storage, performance lines, metrics).
//
// The frame has no sleep of its own: the receive phase's wait for network events paces an idle
// server. Nothing here runs off the main thread; the group threads run only inside
// `run_chunk_groups`.
#pragma once

#include "engine/types.h"

// Made zeroed by `server_run_frame`, filled by the begin phase.
struct ServerFrameTiming {
    f64 frame_start = 0;  // seconds since process start
    f64 clamped_dt = 0;
    bool heartbeat_logged = false;
};

// `last_frame_time` (seconds since process start) is the time the previous frame began; the frame
// replaces it with its own.
void server_run_frame(f64& last_frame_time);

void server_begin_frame(f64& last_frame_time, ServerFrameTiming& timing);
void server_receive_frame();
void server_process_frame_commands();
void server_integrate_frame();
void server_simulate_frame(f64 dt);
void server_publish_frame();
void server_finish_frame(const ServerFrameTiming& timing);
// Writes one performance line per active group when the frame took 16 ms or more; true when it did.
bool server_perf_log_frame(f64 frame_ms);

// The frame's arithmetic, apart from its effects.
inline constexpr f64 frame_dt_limit_s = 0.25;
inline constexpr f64 heartbeat_interval_s = 1.0;
inline constexpr f64 slow_frame_ms = 16.0;
// The receive phase ends this long after it began, or after this many events, whichever comes
// first (the front end's `receive_phase_message_limit`), so that a steady stream of messages cannot
// hold the frame in the receive phase.
inline constexpr f64 receive_phase_ms = 10.0;

// The simulation never advances by more than 0.25 s in one frame; NaN gives 0.25.
f64 frame_clamp_dt(f64 raw_dt);
// One tick per frame at most, when the accumulator exceeds the interval strictly.
bool replication_tick_due(f64 accumulator, f64 interval);
// A NaN difference counts as due.
bool heartbeat_due(f64 server_time, f64 last_heartbeat_time);
// Whether the receive phase may service the host again `elapsed_ms` after it began and after
// `events` events, and how long that service may wait for one (whole milliseconds, rounded up).
bool receive_phase_continues(f64 elapsed_ms, s64 events);
u32 receive_phase_wait_ms(f64 elapsed_ms);
