// The system's precise wall clock, which stamps exchange orders and trades. It follows the
// calendar, so it may step back when the clock is corrected; nothing orders records by it. Any
// thread.
#pragma once

#include "engine/types.h"

// Now, in 100-nanosecond ticks since 1970-01-01 00:00 UTC (negative before it).
s64 wall_clock_unix_ticks();

inline constexpr s64 wall_clock_ticks_per_second = 10'000'000;
