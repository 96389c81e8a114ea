// The world clock: days, the wrapped time of day and its hour, setting the time of day, advancing,
// the calendar, and a client's extrapolation of the broadcast clock.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

#include "game/simulation/world_clock.h"

namespace {

constexpr f64 day = 86400.0;

TEST(WorldClock, DayNumbersStartAtOneAndTurnAtMidnight) {
    const std::pair<f64, s64> cases[] = {
        {-5.0, 1}, {0.0, 1},         {21600.0, 1},  {std::nextafter(day, 0.0), 1},
        {day, 2},  {3 * day + 1, 4}, {f64{NAN}, 1}, {1e30, std::numeric_limits<s64>::max()},
    };
    for (const auto& [t, expected] : cases) EXPECT_EQ(world_clock_day_number(t), expected) << t;
}

TEST(WorldClock, TimeOfDayWrapsBelowOneDayAndTheHourNeverReaches24) {
    const std::pair<f64, f64> cases[] = {
        {day + 3600.0, 3600.0}, {-3600.0, 23 * 3600.0}, {day, 0.0}, {-day, 0.0}, {f64{INFINITY}, 0.0}, {f64{NAN}, 0.0},
    };
    for (const auto& [t, expected] : cases) EXPECT_EQ(world_clock_wrap_day(t), expected) << t;

    // A tiny negative time wraps to just below a whole day, never onto it.
    for (f64 t : {-1e-12, -1e-300, std::nextafter(0.0, -1.0), std::nextafter(-day, 0.0), 1e17 - 1}) {
        const f64 wrapped = world_clock_wrap_day(t);
        EXPECT_GE(wrapped, 0.0) << t;
        EXPECT_LT(wrapped, day) << t;
        EXPECT_LE(world_clock_hour(t), 23) << t;
        EXPECT_LT(world_clock_phase(t), 1.0f) << t;
    }
    EXPECT_EQ(world_clock_hour(-1e-12), 23);
    EXPECT_EQ(world_clock_hour(21600.0), 6);
    const WorldClockHourMinute late = world_clock_hour_minute(day - 1.0);
    EXPECT_EQ(late.hour, 23);
    EXPECT_EQ(late.minute, 59);
}

TEST(WorldClock, SettingTheTimeOfDayKeepsTheDayAndTheRate) {
    struct Case {
        f64 seconds, phase, expected;
    };
    const Case cases[] = {
        {2 * day + 5000.0, 21600.0, 2 * day + 21600.0},  // day 3 at 06:00
        {2 * day + 5000.0, day, 2 * day},                // 00:00 of day 3, not of day 4
        {-10.0, 21600.0, 21600.0},                       // a negative clock lands in day 1
    };
    for (const Case& c : cases) {
        WorldClock clock{c.seconds, 2.5};
        world_clock_set_day_phase(clock, c.phase);
        EXPECT_EQ(clock.seconds, c.expected);
        EXPECT_EQ(clock.rate, 2.5);
    }
}

TEST(WorldClock, AdvancesSixtyGameSecondsPerRealSecondTimesTheRate) {
    EXPECT_EQ(world_clock_defaults().seconds, 21600.0);
    EXPECT_EQ(world_clock_defaults().rate, 1.0);
    WorldClock clock{0.0, 1.0};
    advance_world_clock(clock, 24 * 60.0);
    EXPECT_EQ(clock.seconds, day);
    for (f64 real : {0.0, -1.0, f64{NAN}}) advance_world_clock(clock, real);
    EXPECT_EQ(clock.seconds, day);
    clock.rate = 0.0;
    advance_world_clock(clock, 10.0);
    EXPECT_EQ(clock.seconds, day);
    clock.rate = 2.0;
    advance_world_clock(clock, 0.5);
    EXPECT_EQ(clock.seconds, day + 60.0);
}

TEST(WorldClock, CalendarHasTwelveMonthsOfFourWeeks) {
    const WorldClockDate year_two = world_clock_calendar_date(336 * day);  // day 337
    EXPECT_EQ(year_two.year, 2);
    EXPECT_EQ(year_two.month, 1);
    EXPECT_EQ(year_two.day, 1);
    EXPECT_EQ(year_two.week, 1);
    const WorldClockDate eighth = world_clock_calendar_date(7 * day + 1);  // day 8
    EXPECT_EQ(eighth.week, 2);
    EXPECT_EQ(eighth.weekday, 1);
    EXPECT_EQ(eighth.day, 8);
    const WorldClockDate last = world_clock_calendar_date(336 * day - 1);  // day 336
    EXPECT_EQ(last.year, 1);
    EXPECT_EQ(last.month, 12);
    EXPECT_EQ(last.day, 28);
    EXPECT_EQ(last.weekday, 7);
}

TEST(WorldClock, TintIsWhiteByDayAndBlendsBackToNightAtMidnight) {
    const vec3 noon = world_clock_tint(0.5f);
    EXPECT_EQ(noon.x, 1.0f);
    const vec3 midnight = world_clock_tint(0.0f);
    const vec3 next_midnight = world_clock_tint(1.0f);
    EXPECT_FLOAT_EQ(midnight.z, 0.56f);
    EXPECT_FLOAT_EQ(next_midnight.z, 0.56f);
    EXPECT_EQ(world_clock_smoothstep(0.0f, 1.0f, 2.0f), 1.0f);
}

TEST(WorldClock, ClientExtrapolatesTheLastSnapshotAndKeepsTheFirst) {
    ClientWorldClockState state;
    EXPECT_EQ(client_world_clock_authoritative_elapsed(state, 50.0), 21600.0);  // no snapshot yet

    client_world_clock_apply_snapshot(state, 2 * day + 3600.0, 2.0, 100.0);
    struct Case {
        f64 now, expected;
    };
    const Case cases[] = {
        {100.0, 2 * day + 3600.0},
        {110.0, 2 * day + 3600.0 + 10 * 60 * 2.0},
        {90.0, 2 * day + 3600.0},  // a local clock before the arrival adds nothing
    };
    for (const Case& c : cases) EXPECT_EQ(client_world_clock_authoritative_elapsed(state, c.now), c.expected) << c.now;

    // Negative values are taken as 0; only the first snapshot is remembered.
    client_world_clock_apply_snapshot(state, -5.0, -1.0, 200.0);
    EXPECT_EQ(client_world_clock_authoritative_elapsed(state, 300.0), 0.0);
    EXPECT_EQ(state.first_time_of_day, 3600.0);
    EXPECT_EQ(state.first_rate, 2.0);

    // A fixed time of day renders in the current day.
    client_world_clock_apply_snapshot(state, 2 * day + 3600.0, 1.0, 0.0);
    state.fixed_time_of_day_set = true;
    state.fixed_time_of_day = 18 * 3600.0;
    EXPECT_EQ(client_world_clock_render_elapsed(state, 0.0), 2 * day + 18 * 3600.0);
    state.fixed_time_of_day_set = false;
    EXPECT_EQ(client_world_clock_render_elapsed(state, 1.0), 2 * day + 3660.0);
}

}  // namespace
