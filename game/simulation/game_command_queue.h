// The game command queue: the world-changing requests of one frame, queued while its packets are
// dispatched and executed right after in arrival order, and `execute_authoritative_game_command`,
// the one dispatcher from a command's kind to its executor. The timetable command runs here.
//
// Main thread only: queued and drained in the process phase (onboarding also calls the dispatcher
// in the integrate phase) while the chunk groups wait at their barrier. No command survives a
// frame: each is answered before the next one runs.
#pragma once

#include "engine/types.h"
#include "game/simulation/authoritative_game_command.h"

struct Player;

// Kind 0 is refused (false, nothing queued); any other command is queued as it is, for any player
// id, and refused later by its executor if need be.
bool enqueue_authoritative_game_command(player_id player, const AuthoritativeGameCommand& command);
// Executes every queued entry in order, hands each result to the result consumer, and empties the
// queue. Returns the number of entries queued when it started. A player's valid timetables of one
// drain each take effect and are answered, but only the last is stored and reconciled with the
// player's elf workers.
s64 drain_authoritative_game_commands();
// The dispatcher: a kind outside 1 to 24 gives INVALID_COMMAND with the entry's player.
AuthoritativeCommandResult execute_authoritative_game_command(const QueuedGameCommand& entry);
// Sets up the queue's storage once; later calls do nothing.
void ensure_authoritative_host_storage();
// Empties the queue and zeroes the last result (world reset and shutdown).
void reset_authoritative_game_commands();

// The result of the command drained last; all zero at start and after a reset.
const AuthoritativeCommandResult& last_authoritative_command_result();
s64 queued_authoritative_game_command_count();

// Who answers the client for a drained command: installed by the network layer at start-up. None
// installed: results are kept only as the last result (a world stepped in a test).
using GameCommandResultConsumer = void (*)(const QueuedGameCommand& entry, const AuthoritativeCommandResult& result);
void set_game_command_result_consumer(GameCommandResultConsumer consumer);

// Stores a player's timetable: the persistence port installed at start-up. False means the write
// failed and the port has queued a retry. None installed (no database): true.
using PlayerTimetablePersister = bool (*)(const Player& player);
void set_player_timetable_persister(PlayerTimetablePersister persister);
bool player_timetable_persist_authoritative(const Player& player);

AuthoritativeGameCommand make_set_player_timetable_command(const PlayerTimetable& timetable);
