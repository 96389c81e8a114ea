// PlayerTimetable: what all of one player's elf workers do in each hour of the game day, and the
// snapshot of it that clients receive. The timetable travels and is read from requests as its
// 25-byte memory image, so it must stay plain: no padding, every byte a value. Values; the main
// thread writes a player's timetable, any thread may read one while the chunk groups run.
#pragma once

#include <array>
#include <type_traits>

#include <boost/describe/enum.hpp>

#include "engine/record/describe.h"
#include "engine/types.h"

enum class ELF_TIMETABLE_ACTIVITY : u8 {
    NONE = 0,
    SLEEP = 1,
    FREE_TIME = 2,
    EAT = 3,
    WORK = 4,
};
BOOST_DESCRIBE_ENUM(ELF_TIMETABLE_ACTIVITY, NONE, SLEEP, FREE_TIME, EAT, WORK)

// The answer to a timetable change request.
enum class PLAYER_TIMETABLE_UPDATE_RESULT : u8 {
    NONE = 0,
    OK = 1,
    INVALID_TIMETABLE = 2,
    MISSING_PLAYER = 3,
    PERSISTENCE_FAILED = 4,
};
BOOST_DESCRIBE_ENUM(PLAYER_TIMETABLE_UPDATE_RESULT, NONE, OK, INVALID_TIMETABLE, MISSING_PLAYER, PERSISTENCE_FAILED)

inline constexpr u8 player_timetable_schema_version = 1;  // the only valid version
inline constexpr std::size_t player_timetable_slot_count = 24;

// Slot h holds the activity from h:00 to h:59 of game time. A timetable made from defaults has
// schema version 0 and is therefore not valid.
struct PlayerTimetable {
    u8 schema_version = 0;
    std::array<ELF_TIMETABLE_ACTIVITY, player_timetable_slot_count> slots{};

    friend constexpr bool operator==(const PlayerTimetable&, const PlayerTimetable&) = default;
};
constexpr auto describe(Tag<PlayerTimetable>) {
    return record("PlayerTimetable", member("schema_version", &PlayerTimetable::schema_version),
                  member("slots", &PlayerTimetable::slots));
}
static_assert(sizeof(PlayerTimetable) == 25 && std::has_unique_object_representations_v<PlayerTimetable>,
              "a timetable travels as its 25-byte image, with no padding");

// The compiled default: sleep at night, work with two meals, free time in the evening.
constexpr PlayerTimetable default_player_timetable() {
    using enum ELF_TIMETABLE_ACTIVITY;
    PlayerTimetable timetable;
    timetable.schema_version = player_timetable_schema_version;
    timetable.slots = {SLEEP, SLEEP, SLEEP, SLEEP, SLEEP, SLEEP, WORK, WORK,      WORK,      WORK,      WORK,  WORK,
                       EAT,   WORK,  WORK,  WORK,  WORK,  WORK,  EAT,  FREE_TIME, FREE_TIME, FREE_TIME, SLEEP, SLEEP};
    return timetable;
}

// An activity byte is SLEEP, FREE_TIME, EAT or WORK (1 to 4); NONE and every other byte are not.
constexpr bool timetable_activity_valid(u8 value) {
    return static_cast<u8>(value - 1) < 4;
}
// Schema version 1 and every one of the 24 slots an activity.
constexpr bool player_timetable_valid(const PlayerTimetable& timetable) {
    if (timetable.schema_version != player_timetable_schema_version) return false;
    for (ELF_TIMETABLE_ACTIVITY slot : timetable.slots) {
        if (!timetable_activity_valid(static_cast<u8>(slot))) return false;
    }
    return true;
}
static_assert(player_timetable_valid(default_player_timetable()));

// A player's timetable as the clients see it at one world-clock time.
struct PlayerTimetableSnapshot {
    PlayerTimetable timetable{};
    s64 game_day = 0;
    s32 hour = 0;  // 0 to 23
    ELF_TIMETABLE_ACTIVITY current_activity = ELF_TIMETABLE_ACTIVITY::NONE;
    u64 revision = 0;  // the player's timetable revision; 0 without a player
};
constexpr auto describe(Tag<PlayerTimetableSnapshot>) {
    return record("PlayerTimetableSnapshot", member("timetable", &PlayerTimetableSnapshot::timetable),
                  member("game_day", &PlayerTimetableSnapshot::game_day),
                  member("hour", &PlayerTimetableSnapshot::hour),
                  member("current_activity", &PlayerTimetableSnapshot::current_activity),
                  member("revision", &PlayerTimetableSnapshot::revision));
}

struct Player;

// The hour of day, 0 to 23, of a world-clock time (a negative time wraps: -1 s is hour 23).
s32 player_timetable_hour(f64 seconds);
// The slot of that hour for a valid timetable; WORK for one that is not valid.
ELF_TIMETABLE_ACTIVITY player_timetable_activity_at(const PlayerTimetable& timetable, f64 seconds);
// What clients see: the player's timetable (the default when its own is not valid), the day, the
// hour, the activity and the revision; without a player an empty timetable, NONE and revision 0.
PlayerTimetableSnapshot player_timetable_snapshot(const Player* player, f64 seconds);
bool player_timetable_equal(const PlayerTimetable& a, const PlayerTimetable& b);
// "Sleep", "Free time", "Eat", "Work", or "Unknown" for any other value.
const char* elf_timetable_activity_name(ELF_TIMETABLE_ACTIVITY activity);
