// Player timetable persistence: stores a player's timetable in its account row, and retries, once a
// frame, the stores that did not commit. The retry list holds each player once and is kept in the
// persistence state; a retry writes the timetable that memory holds at that time, so a newer change
// made meanwhile is what lands.
//
// Main thread only.
#pragma once

struct Player;

// The timetable persister installed with `set_player_timetable_persister`: true without a database;
// false for an invalid timetable or a write that could not be handed to the database, in which case
// the player is queued for a retry.
bool persist_player_timetable(const Player& player);
// Installs the persister above on the simulation host (start-up).
void install_player_timetable_persister();
// Writes the timetable of every queued player again; a player who is gone is dropped, a failure is
// queued for the next frame. Does nothing without a database.
void flush_player_timetable_persistence_retries();
// Whether a timetable still waits for its write: the stop counts it as state it could not store.
bool player_timetable_persistence_retries_waiting();
// Forgets every queued retry (world reset, start-up after a reset).
void reset_player_timetable_persistence_retries();
