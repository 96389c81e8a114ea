#include "engine/random.h"

namespace {

// SplitMix64: one 64-bit word of state, every output a full-period step. The start state is fixed
// so that every thread replays the same sequence.
constexpr u64 random_start_state = 0x9E3779B97F4A7C15ull;

thread_local u64 random_state = random_start_state;

}  // namespace

u64 random_next_u64() {
    random_state += 0x9E3779B97F4A7C15ull;
    u64 z = random_state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

void random_reset_thread_state() {
    random_state = random_start_state;
}
