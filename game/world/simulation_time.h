// Simulation time: the seconds of frames the chunk groups have been handed since the process
// started. The waits of the task and production code (an assignment retried later, a failed haul
// or craft order held back) count in it, so they last the same simulated time however fast the
// frames run: in real time on a server, much faster in a stepped test or a benchmark.
//
// Threads: advanced by the main thread before the start barrier of a frame; read by any thread.
#pragma once

#include "engine/types.h"

f64 simulation_seconds();
// Adds a frame's seconds; a value that is not a positive finite number changes nothing.
void advance_simulation_seconds(f64 seconds);
