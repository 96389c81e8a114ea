#include "engine/platform/clock.h"

#include <ctime>

namespace {

f64 monotonic_raw_seconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<f64>(now.tv_sec) + static_cast<f64>(now.tv_nsec) * 1e-9;
}

f64 process_start_seconds() {
    static const f64 start = monotonic_raw_seconds();
    return start;
}

// Fixes the start during static initialisation, so "since process start" does not mean "since the
// first reading".
[[maybe_unused]] const f64 process_start_fixed = process_start_seconds();

}  // namespace

f64 monotonic_seconds() {
    return monotonic_raw_seconds() - process_start_seconds();
}

LocalCalendarTime local_calendar_now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    return LocalCalendarTime{
        .year = local.tm_year + 1900,
        .month = local.tm_mon + 1,
        .day = local.tm_mday,
        .hour = local.tm_hour,
        .minute = local.tm_min,
        .second = local.tm_sec,
        .millisecond = static_cast<s32>(now.tv_nsec / 1000000),
    };
}
