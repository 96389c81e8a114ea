#include "game/exchange/wall_clock_time.h"

#include "engine/platform/wall_clock.h"

namespace {

constexpr __int128 femtoseconds_per_tick = 100'000'000;
constexpr __int128 femtoseconds_per_second = 1'000'000'000'000'000;

}  // namespace

WallClockTime wall_clock_time_from_unix_ticks(s64 ticks) {
    // Every s64 tick count fits: |ticks| x 10^8 stays far below 2^127.
    const __int128 femtoseconds = ticks * femtoseconds_per_tick + wall_clock_unix_epoch_s * femtoseconds_per_second;
    const auto bits = static_cast<unsigned __int128>(femtoseconds);
    return WallClockTime{.low = static_cast<u64>(bits), .high = static_cast<s64>(static_cast<u64>(bits >> 64))};
}

WallClockTime wall_clock_time_now() {
    return wall_clock_time_from_unix_ticks(wall_clock_unix_ticks());
}
