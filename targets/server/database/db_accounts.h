// User accounts: every player is a row of `users`, tied one to one to a row of `subscriptions`.
// The load turns every row into an Account (the player loader makes players of them); a user is
// created at its first login; a player's timetable, saved camera position and starting-bundle flag
// are stored here.
//
// Main thread, on the main connection. The writers choose their path by the pipeline state: queued
// into the frame's batch when it is active (a later failure is handled by the pipeline, and the
// timetable goes to its retry list), blocking otherwise. User creation and the reads are always
// blocking.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/object/ids.h"
#include "game/simulation/player_timetable.h"
#include "targets/server/database/db_result.h"

struct Db_Connection;
struct IdCounters;

// One stored user. Texts are held whole, as stored.
struct Account {
    player_id id{};
    std::string username;
    std::string password;  // carried, never used by the server
    u32 colour = 0;        // the stored int4 as its 32-bit pattern (the default -1 is all bits set)
    std::string first_name;
    std::string last_name;
    std::string email;
    s64 created = 0;  // microseconds since 2000-01-01 00:00 UTC
    f32 camera_x = 0;
    f32 camera_y = 0;
    bool camera_position_set = false;
    // The stored timetable, or the compiled default when it was missing or not valid; then
    // `timetable_needs_repair` is set, and the loader queues the default to be written back.
    PlayerTimetable timetable = default_player_timetable();
    bool timetable_needs_repair = false;
    std::string stripe_id;  // an outside payment provider's customer id; the load leaves it empty
};

struct Db_Accounts {
    Db_Status status;
    std::vector<Account> accounts;
};
struct Db_Created_User {
    Db_Status status;
    player_id id{};  // 0 unless created
};
struct Db_Bundle_Flag {
    Db_Status status;
    bool issued = false;
};

// Whether `users.username` (varchar(20)) holds the name exactly: valid UTF-8 of at most 20
// characters without a byte 0.
bool db_username_storable(std::string_view username);

// Every user row, in the order the server returns them. A row that cannot be restored (a missing
// or malformed cell) is skipped with a warning and stays in the table; a missing or unusable
// timetable loads as the default with a warning and `timetable_needs_repair` set.
Db_Accounts db_read_accounts(Db_Connection& connection);

// Inserts the user and its subscription in one statement, so both are created or neither. A name
// that the column cannot hold is refused before any id is taken ("username not storable").
// Otherwise a new player id and subscription id are taken (and used up, whatever follows), and the
// insert runs blocking, inside a synchronous barrier of its own ("user creation") when the
// pipeline is active: ok means the rows have committed. A taken name fails on the unique index.
Db_Created_User db_create_user(Db_Connection& connection, IdCounters& ids, std::string_view username);

// "invalid player timetable" for a timetable that is not valid, with nothing sent. Pipelined as
// "upsert" "users.timetable" with the player id, which the requeue gives to the timetable retry list.
Db_Status db_update_player_timetable(Db_Connection& connection, player_id player, const PlayerTimetable& timetable);
// "update" "users.camera"; sets `camera_position_set` whatever the coordinates.
Db_Status db_update_player_camera_position(Db_Connection& connection, player_id player, vec2 position);
// "update" "users.starting_bundle"; logs no statement lines.
Db_Status db_mark_starting_bundle_issued(Db_Connection& connection, player_id player);
// Blocking: the pipeline must not be active (callers open a synchronous barrier). "starting bundle
// player not found" when the player has no row.
Db_Bundle_Flag db_starting_bundle_issued(Db_Connection& connection, player_id player);
