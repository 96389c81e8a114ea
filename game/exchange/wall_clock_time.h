// WallClockTime: when an exchange order or fill was made, a signed 128-bit count of femtoseconds
// since 1969-07-20 20:17:39 UTC kept as two 64-bit halves, low half first. On this scale the Unix
// epoch is 14,182,941 x 10^15. A value; any thread.
#pragma once

#include "engine/record/describe.h"
#include "engine/types.h"

struct WallClockTime {
    u64 low = 0;
    s64 high = 0;

    friend constexpr bool operator==(const WallClockTime&, const WallClockTime&) = default;
};
constexpr auto describe(Tag<WallClockTime>) {
    return record("WallClockTime", member("low", &WallClockTime::low), member("high", &WallClockTime::high));
}

inline constexpr s64 wall_clock_unix_epoch_s = 14'182'941;  // the Unix epoch, in seconds on this scale

// A wall-clock tick (100 ns since the Unix epoch) on this scale: always a multiple of 10^8.
WallClockTime wall_clock_time_from_unix_ticks(s64 ticks);
// The system wall clock now.
WallClockTime wall_clock_time_now();
