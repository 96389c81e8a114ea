#include "targets/server/frame_loop.h"

#include <chrono>
#include <thread>

#include "engine/platform/clock.h"

void server_run_frame(f64& last_frame_time) {
    // An idle frame waits as the network service would, so the loop does not spin.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    last_frame_time = monotonic_seconds();
}
