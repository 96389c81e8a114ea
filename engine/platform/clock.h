// The clocks the server reads: a monotonic clock for frame times and a local calendar clock for log
// file names and banners. Any thread.
#pragma once

#include "engine/types.h"

// Seconds since the process started, from a clock that never steps back (NTP corrections and
// changes of the wall clock do not move it).
f64 monotonic_seconds();

// The local calendar time (the machine's time zone), to the millisecond.
struct LocalCalendarTime {
    s32 year = 0;
    s32 month = 0;  // 1 to 12
    s32 day = 0;    // 1 to 31
    s32 hour = 0;   // 0 to 23
    s32 minute = 0;
    s32 second = 0;  // 0 to 60 (a leap second)
    s32 millisecond = 0;
};
LocalCalendarTime local_calendar_now();
