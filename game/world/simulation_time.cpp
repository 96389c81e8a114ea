#include "game/world/simulation_time.h"

#include <atomic>
#include <cmath>

namespace {
// Written only by the main thread; atomic so that group threads may read it at any moment.
std::atomic<f64> elapsed{0.0};
}  // namespace

f64 simulation_seconds() {
    return elapsed.load(std::memory_order_relaxed);
}

void advance_simulation_seconds(f64 seconds) {
    if (!(seconds > 0.0) || !std::isfinite(seconds)) return;
    elapsed.store(elapsed.load(std::memory_order_relaxed) + seconds, std::memory_order_relaxed);
}
