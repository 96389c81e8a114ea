// Timetable arithmetic: the hour and activity of a world-clock time, invalid timetables, the
// snapshot clients see, the activity names, and the game seconds of a simulation step.
#include <gtest/gtest.h>

#include <string>

#include "game/simulation/player.h"
#include "game/simulation/player_timetable.h"
#include "game/simulation/timetable_reconciliation.h"
#include "game/simulation/world_clock.h"

namespace {

using enum ELF_TIMETABLE_ACTIVITY;

f64 at(f64 hour, f64 minute = 0, f64 second = 0, f64 day = 0) {
    return day * 86400.0 + hour * 3600.0 + minute * 60.0 + second;
}

TEST(PlayerTimetable, TheDefaultNamesTheActivityOfEachHour) {
    const PlayerTimetable table = default_player_timetable();
    const struct {
        f64 seconds;
        ELF_TIMETABLE_ACTIVITY activity;
    } cases[] = {
        {at(5, 59, 59), SLEEP},
        {at(6), WORK},
        {at(12, 30), EAT},
        {at(18, 0, 0, 3), EAT},
        {at(21, 59), FREE_TIME},
        {at(22), SLEEP},
        {world_clock_start_seconds, WORK},
        {-1.0, SLEEP},  // -1 s wraps to 23:59:59
    };
    for (const auto& c : cases) {
        EXPECT_EQ(player_timetable_activity_at(table, c.seconds), c.activity) << c.seconds;
    }
    EXPECT_EQ(player_timetable_hour(world_clock_start_seconds), 6);
    EXPECT_EQ(player_timetable_hour(-1.0), 23);
    EXPECT_EQ(player_timetable_hour(at(23, 59, 59.999999)), 23);
}

TEST(PlayerTimetable, AnInvalidTimetableSaysWorkAtEveryHour) {
    PlayerTimetable version0 = default_player_timetable();
    version0.schema_version = 0;
    PlayerTimetable version2 = default_player_timetable();
    version2.schema_version = 2;
    PlayerTimetable slot0 = default_player_timetable();
    slot0.slots[3] = NONE;
    PlayerTimetable slot5 = default_player_timetable();
    slot5.slots[23] = static_cast<ELF_TIMETABLE_ACTIVITY>(5);
    for (const PlayerTimetable& table : {version0, version2, slot0, slot5}) {
        EXPECT_FALSE(player_timetable_valid(table));
        for (int hour = 0; hour < 24; ++hour) EXPECT_EQ(player_timetable_activity_at(table, at(hour)), WORK);
    }
    EXPECT_TRUE(player_timetable_equal(default_player_timetable(), default_player_timetable()));
    EXPECT_FALSE(player_timetable_equal(default_player_timetable(), slot0));
    EXPECT_FALSE(player_timetable_equal(default_player_timetable(), version2));
}

TEST(PlayerTimetable, TheSnapshotShowsTheDefaultForAnInvalidTimetable) {
    Player player;
    player.timetable_revision = 7;
    player.timetable.schema_version = 9;
    const PlayerTimetableSnapshot shown = player_timetable_snapshot(&player, at(12, 0, 0, 1));
    EXPECT_EQ(shown.timetable, default_player_timetable());
    EXPECT_EQ(shown.current_activity, EAT);
    EXPECT_EQ(shown.revision, 7u);
    EXPECT_EQ(shown.game_day, 2);
    EXPECT_EQ(shown.hour, 12);

    const PlayerTimetableSnapshot none = player_timetable_snapshot(nullptr, -5.0);
    EXPECT_EQ(none.timetable, PlayerTimetable{});
    EXPECT_EQ(none.current_activity, NONE);
    EXPECT_EQ(none.revision, 0u);
    EXPECT_EQ(none.game_day, 1);
    EXPECT_EQ(none.hour, 23);
}

TEST(PlayerTimetable, ActivitiesHaveDisplayNames) {
    EXPECT_EQ(std::string(elf_timetable_activity_name(SLEEP)), "Sleep");
    EXPECT_EQ(std::string(elf_timetable_activity_name(FREE_TIME)), "Free time");
    EXPECT_EQ(std::string(elf_timetable_activity_name(EAT)), "Eat");
    EXPECT_EQ(std::string(elf_timetable_activity_name(WORK)), "Work");
    EXPECT_EQ(std::string(elf_timetable_activity_name(NONE)), "Unknown");
    EXPECT_EQ(std::string(elf_timetable_activity_name(static_cast<ELF_TIMETABLE_ACTIVITY>(200))), "Unknown");
}

TEST(PlayerTimetable, AStepStandsForSixtyGameSecondsPerRealSecondAtRateOne) {
    const WorldClock saved = world_clock;
    world_clock.rate = 1.0;
    EXPECT_EQ(authoritative_game_delta(1.0f / 240.0f), 0.25f);
    EXPECT_EQ(authoritative_game_delta(0.0f), 0.0f);
    EXPECT_EQ(authoritative_game_delta(-1.0f), 0.0f);
    world_clock.rate = -2.0;
    EXPECT_EQ(authoritative_game_delta(1.0f), 0.0f);
    world_clock = saved;
    EXPECT_EQ(compare_u64_ids(1, 2), -1);
    EXPECT_EQ(compare_u64_ids(2, 2), 0);
    EXPECT_EQ(compare_u64_ids(~u64{0}, 0), 1);
}

}  // namespace
