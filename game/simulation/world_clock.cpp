#include "game/simulation/world_clock.h"

#include <algorithm>
#include <cmath>
#include <limits>

WorldClock world_clock{};

namespace {

constexpr s32 hours_per_day = 24;
constexpr s64 days_per_month = 28;
constexpr s64 days_per_week = 7;
constexpr s64 days_per_year = 336;

// The largest time of day: rounding must never produce 86,400 itself, which would be hour 24.
const f64 last_time_of_day = std::nextafter(world_clock_day_seconds, 0.0);

}  // namespace

WorldClock world_clock_defaults() {
    return WorldClock{};
}

f64 server_world_clock_time() {
    return world_clock.seconds;
}

bool world_clock_time_reachable(f64 seconds) {
    return std::isfinite(seconds) && seconds <= world_clock_latest_seconds;
}

void advance_world_clock(WorldClock& clock, f64 real_seconds) {
    if (!(real_seconds > 0) || !(clock.rate > 0)) return;
    clock.seconds += world_clock_game_delta(clock, real_seconds);
}

f64 world_clock_game_delta(const WorldClock& clock, f64 real_seconds) {
    return real_seconds * world_clock_game_seconds_per_real_second * clock.rate;
}

s64 world_clock_day_number(f64 t) {
    if (!(t > 0)) return 1;
    const f64 day = std::floor(t / world_clock_day_seconds) + 1.0;
    // 2^63 is the first value past every s64; a larger day saturates instead of overflowing.
    if (day >= 9223372036854775808.0) return std::numeric_limits<s64>::max();
    return static_cast<s64>(day);
}

// fmod is exact, so the time of day of a large time is exact too; only the wrap of a tiny negative
// remainder can round up to a whole day.
f64 world_clock_wrap_day(f64 t) {
    if (!std::isfinite(t)) return 0.0;
    f64 d = std::fmod(t, world_clock_day_seconds);
    if (d < 0) d += world_clock_day_seconds;
    return std::min(d, last_time_of_day) + 0.0;  // + 0.0 turns a remainder of -0.0 into 0.0
}

void world_clock_set_day_phase(WorldClock& clock, f64 phase) {
    const f64 now = clock.seconds > 0 ? clock.seconds : 0.0;
    const f64 day_start = std::floor(now / world_clock_day_seconds) * world_clock_day_seconds;
    clock.seconds = day_start + world_clock_wrap_day(phase);
}

s32 world_clock_hour(f64 t) {
    const s32 hour = static_cast<s32>(std::floor(world_clock_wrap_day(t) / world_clock_hour_seconds));
    return std::clamp(hour, 0, hours_per_day - 1);
}

WorldClockHourMinute world_clock_hour_minute(f64 t) {
    const s32 minutes = static_cast<s32>(std::floor(world_clock_wrap_day(t) / world_clock_minute_seconds));
    return {minutes / 60, minutes % 60};
}

f32 world_clock_phase(f64 t) {
    const f32 phase = static_cast<f32>(world_clock_wrap_day(t) / world_clock_day_seconds);
    return std::min(phase, std::nextafter(1.0f, 0.0f));
}

WorldClockDate world_clock_calendar_date(f64 t) {
    const s64 n = world_clock_day_number(t) - 1;
    const s64 day_of_year = n % days_per_year;
    const s64 day_of_month = day_of_year % days_per_month;
    WorldClockDate date;
    date.year = n / days_per_year + 1;
    date.month = static_cast<s32>(day_of_year / days_per_month + 1);
    date.day = static_cast<s32>(day_of_month + 1);
    date.week = static_cast<s32>(day_of_month / days_per_week + 1);
    date.weekday = static_cast<s32>(n % days_per_week + 1);
    return date;
}

f32 world_clock_smoothstep(f32 edge0, f32 edge1, f32 x) {
    const f32 u = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return u * u * (3.0f - 2.0f * u);
}

vec3 world_clock_lerp_tint(vec3 a, vec3 b, f32 t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

vec3 world_clock_tint(f32 day_fraction) {
    constexpr vec3 night{0.30f, 0.36f, 0.56f};
    constexpr vec3 dawn{0.82f, 0.66f, 0.56f};
    constexpr vec3 day{1.0f, 1.0f, 1.0f};
    constexpr vec3 dusk{0.86f, 0.62f, 0.50f};
    constexpr vec3 evening{0.38f, 0.42f, 0.62f};
    // The bounds are 06:00, 08:00, 17:00, 19:00 and 21:00.
    constexpr f32 sunrise = 0.25f, morning = 0.3333333f, afternoon = 0.7083333f, sunset = 0.7916667f,
                  nightfall = 0.875f;
    const f32 f = day_fraction - std::floor(day_fraction);
    if (f < sunrise) return world_clock_lerp_tint(night, dawn, world_clock_smoothstep(0.0f, sunrise, f));
    if (f < morning) return world_clock_lerp_tint(dawn, day, world_clock_smoothstep(sunrise, morning, f));
    if (f < afternoon) return day;
    if (f < sunset) return world_clock_lerp_tint(day, dusk, world_clock_smoothstep(afternoon, sunset, f));
    if (f < nightfall) return world_clock_lerp_tint(dusk, evening, world_clock_smoothstep(sunset, nightfall, f));
    return world_clock_lerp_tint(evening, night, world_clock_smoothstep(nightfall, 1.0f, f));
}

void client_world_clock_apply_snapshot(ClientWorldClockState& state, f64 seconds, f64 rate, f64 local_now) {
    state.snapshot_seconds = std::max(seconds, 0.0);
    state.snapshot_rate = std::max(rate, 0.0);
    state.snapshot_local_time = local_now;
    state.has_snapshot = true;
    if (state.first_taken) return;
    state.first_time_of_day = world_clock_wrap_day(seconds);
    state.first_rate = state.snapshot_rate;
    state.first_taken = true;
}

f64 client_world_clock_authoritative_elapsed(const ClientWorldClockState& state, f64 local_now) {
    if (!state.has_snapshot) return state.snapshot_seconds;
    const f64 since = std::max(local_now - state.snapshot_local_time, 0.0);
    return state.snapshot_seconds + since * world_clock_game_seconds_per_real_second * state.snapshot_rate;
}

f64 client_world_clock_render_elapsed(const ClientWorldClockState& state, f64 local_now) {
    const f64 elapsed = client_world_clock_authoritative_elapsed(state, local_now);
    if (!state.fixed_time_of_day_set) return elapsed;
    const f64 day_start = std::floor(std::max(elapsed, 0.0) / world_clock_day_seconds) * world_clock_day_seconds;
    return day_start + world_clock_wrap_day(state.fixed_time_of_day);
}
