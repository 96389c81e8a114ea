// `ServerRuntime`: the one process-wide record of the running server (the clocks of the frame loop,
// the replication accumulator, the id counters, the world seed), and the running flag. Both are
// globals that start at fixed values before any code runs.
//
// The main thread owns the record. The chunk-group threads take ids from `ids` (atomic) between the
// barriers of a step; the chunk-generation workers read `world_seed`. Nothing else is touched off the
// main thread. The simulation's fixed step and time scale are the world's (`Tilemap`), not kept here.
#pragma once

#include <atomic>

#include "engine/types.h"
#include "game/simulation/id_counters.h"

struct ServerRuntime {
    // The sum of the raw frame times since start-up, in seconds.
    f64 server_time = 0;
    // Clamped seconds not yet consumed by replication ticks.
    f64 replication_accumulator = 0;
    f64 replication_interval_s = 0.1;
    f64 raw_dt = 0;
    // The frame time clamped to 0.25 s, the most one frame may advance the simulation.
    f64 clamped_dt = 0;
    // Finished frames.
    s64 frame_counter = 0;
    // Server times of the last world-clock snapshot sent and of the last stored world clock.
    f64 last_clock_broadcast_time = 0;
    f64 last_clock_persist_time = 0;
    IdCounters ids;
    // Seeds terrain, the tile chances and the deterministic ids of generated blocks and entities.
    u64 world_seed = 1337;
};

extern constinit ServerRuntime server_runtime;

// The main loop runs while it is set. Cleared by the console control handler (on its own thread),
// by a failing start-up step, by `server_stop_on_failure` and by the shutdown sequence.
extern constinit std::atomic<bool> server_running;

// The code the process exits with: 0, or 1 once something stopped the server on a failure (or the
// shutdown could not store everything), so that a supervisor restarts it from the last committed
// state.
extern constinit std::atomic<s32> server_exit_code;

// Whether the world in memory is the one loaded from the database, so the shutdown may store it.
// Set by the start-up once every load has succeeded; cleared by `server_stop_on_failure`: a start-up
// or a world reset that stopped part-way holds a partial world whose writes (the default clock, say)
// would overwrite the stored one. Main thread.
extern constinit bool server_world_storable;

// Stops the server because it cannot go on safely: the loop ends after the frame in progress, the
// shutdown writes nothing, and the process exits with code 1. Main thread.
void server_stop_on_failure();
