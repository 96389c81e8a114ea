#include "game/simulation/player_timetable.h"

#include <cmath>

#include "game/simulation/player.h"
#include "game/simulation/world_clock.h"

s32 player_timetable_hour(f64 seconds) {
    const s32 hour = static_cast<s32>(std::floor(world_clock_wrap_day(seconds) / world_clock_hour_seconds));
    // A time of day a rounding step below 86,400 must not give hour 24.
    return hour < 0 ? 0 : (hour > 23 ? 23 : hour);
}

ELF_TIMETABLE_ACTIVITY player_timetable_activity_at(const PlayerTimetable& timetable, f64 seconds) {
    if (!player_timetable_valid(timetable)) return ELF_TIMETABLE_ACTIVITY::WORK;
    return timetable.slots[static_cast<std::size_t>(player_timetable_hour(seconds))];
}

PlayerTimetableSnapshot player_timetable_snapshot(const Player* player, f64 seconds) {
    PlayerTimetableSnapshot snapshot;
    snapshot.game_day = world_clock_day_number(seconds);
    snapshot.hour = player_timetable_hour(seconds);
    if (!player) return snapshot;
    snapshot.timetable = player_timetable_valid(player->timetable) ? player->timetable : default_player_timetable();
    snapshot.current_activity = player_timetable_activity_at(snapshot.timetable, seconds);
    snapshot.revision = player->timetable_revision;
    return snapshot;
}

bool player_timetable_equal(const PlayerTimetable& a, const PlayerTimetable& b) {
    return a == b;
}

const char* elf_timetable_activity_name(ELF_TIMETABLE_ACTIVITY activity) {
    switch (activity) {
        case ELF_TIMETABLE_ACTIVITY::SLEEP:
            return "Sleep";
        case ELF_TIMETABLE_ACTIVITY::FREE_TIME:
            return "Free time";
        case ELF_TIMETABLE_ACTIVITY::EAT:
            return "Eat";
        case ELF_TIMETABLE_ACTIVITY::WORK:
            return "Work";
        default:
            return "Unknown";
    }
}
