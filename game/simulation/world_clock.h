// WorldClock: the game's time, game seconds counted from 00:00 of day 1, running 60 times faster
// than real time at rate 1 (a game day of 86,400 game seconds lasts 24 real minutes). It decides
// the hour the timetables look up, the economy's game day and the stamp of transactions. There is
// one, `world_clock`, with the conversions of a time into days, hours and a calendar.
//
// Threads: the clock is written on the main thread only, outside the chunk-group window; the group
// threads read it between the barriers. The conversions are pure and any thread may call them.
#pragma once

#include "engine/types.h"
#include "engine/vector_math.h"

inline constexpr f64 world_clock_day_seconds = 86400.0;
inline constexpr f64 world_clock_hour_seconds = 3600.0;
inline constexpr f64 world_clock_minute_seconds = 60.0;
// Game seconds per real second at rate 1.
inline constexpr f64 world_clock_game_seconds_per_real_second = 60.0;
inline constexpr f64 world_clock_start_seconds = 21600.0;  // 06:00 of day 1
// The latest time a clock may be started from: past 2^50 game seconds a frame's step at rate 1 (a
// quarter of a game second at 240 Hz) falls below an f64's resolution and the clock stands still.
// At rate 1 no world runs long enough to reach it (about 594,000 real years).
inline constexpr f64 world_clock_latest_seconds = 1125899906842624.0;

struct WorldClock {
    f64 seconds = world_clock_start_seconds;  // no upper bound; a negative time counts as day 1
    f64 rate = 1.0;                           // one real second advances `seconds` by 60 x rate
};

extern WorldClock world_clock;

// {21600.0, 1.0}.
WorldClock world_clock_defaults();
// The current time of `world_clock`, in game seconds.
f64 server_world_clock_time();

// Whether a stored time is one the clock can reach and run on from: a number no later than
// world_clock_latest_seconds (a negative one is taken as 0). NaN and the infinities are not.
bool world_clock_time_reachable(f64 seconds);

// Advances by real seconds x 60 x rate, only when both the real seconds and the rate are above 0.
void advance_world_clock(WorldClock& clock, f64 real_seconds);
// Game seconds that a real step stands for at the clock's rate: real seconds x 60 x rate.
f64 world_clock_game_delta(const WorldClock& clock, f64 real_seconds);

// 1 for t <= 0, else floor(t / 86,400) + 1: 86,400 starts day 2. Saturates for times too large
// for an s64 day (and for NaN, taken as day 1).
s64 world_clock_day_number(f64 t);
// The time of day, in [0, 86,400): negative times wrap too (-3,600 is 23:00). NaN and infinities
// give 0.
f64 world_clock_wrap_day(f64 t);
// Replaces the time of day of the clock's current day (a negative clock is taken as day 1); the rate
// is kept. A phase of 86,400 is 00:00 of the same day.
void world_clock_set_day_phase(WorldClock& clock, f64 phase);

// The hour of day, 0 to 23.
s32 world_clock_hour(f64 t);
struct WorldClockHourMinute {
    s32 hour = 0;    // 0 to 23
    s32 minute = 0;  // 0 to 59
};
WorldClockHourMinute world_clock_hour_minute(f64 t);
// The fraction of the day gone, in [0, 1).
f32 world_clock_phase(f64 t);

// The calendar: 12 months of 28 days, weeks of 7 days, 336 days a year; all counted from 1.
struct WorldClockDate {
    s64 year = 1;
    s32 month = 1;
    s32 day = 1;
    s32 week = 1;     // week of the month, 1 to 4
    s32 weekday = 1;  // 1 to 7
};
WorldClockDate world_clock_calendar_date(f64 t);

// The sky tint of a fraction of the day: night blue, dawn, white day from 08:00 to 17:00, dusk.
f32 world_clock_smoothstep(f32 edge0, f32 edge1, f32 x);
vec3 world_clock_lerp_tint(vec3 a, vec3 b, f32 t);
vec3 world_clock_tint(f32 day_fraction);

// A client's view of the broadcast clock: the last snapshot and when it arrived, in the client's own
// local seconds, from which it extrapolates the time between broadcasts. The server never holds one.
struct ClientWorldClockState {
    f64 snapshot_seconds = world_clock_start_seconds;
    f64 snapshot_rate = 1.0;
    f64 snapshot_local_time = 0.0;
    bool has_snapshot = false;
    bool fixed_time_of_day_set = false;  // renders a fixed time of day, keeping the current day
    f64 fixed_time_of_day = world_clock_start_seconds;
    f64 first_time_of_day = world_clock_start_seconds;
    f64 first_rate = 1.0;
    bool first_taken = false;  // the first snapshot's time of day and rate are remembered once
};

// Stores max(seconds, 0), max(rate, 0) and the arrival time; the first snapshot's time of day and
// rate are remembered as well.
void client_world_clock_apply_snapshot(ClientWorldClockState& state, f64 seconds, f64 rate, f64 local_now);
// The snapshot extrapolated to now at 60 x its rate; a local clock behind the arrival time adds
// nothing. Without a snapshot, the stored seconds.
f64 client_world_clock_authoritative_elapsed(const ClientWorldClockState& state, f64 local_now);
// The authoritative time, or with a fixed time of day set that time of day in its current day.
f64 client_world_clock_render_elapsed(const ClientWorldClockState& state, f64 local_now);
