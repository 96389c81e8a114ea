// `server_run_frame`: one turn of the main loop, on the main thread. `last_frame_time` (seconds since
// process start) is the time the previous frame began; the frame replaces it with its own.
#pragma once

#include "engine/types.h"

void server_run_frame(f64& last_frame_time);
