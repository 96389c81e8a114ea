#include "engine/platform/wall_clock.h"

#include <ctime>

s64 wall_clock_unix_ticks() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<s64>(now.tv_sec) * wall_clock_ticks_per_second + static_cast<s64>(now.tv_nsec) / 100;
}
