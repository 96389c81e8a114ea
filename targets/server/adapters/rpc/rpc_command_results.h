// The command results: what a client hears after the simulation host ran one of its commands. The
// timetable command is answered with its update result (and the new snapshot when it took), every
// exchange command with the exchange's action result, a refused contract command only with a log
// line; the other kinds are seen through replication alone. Also the exchange items snapshot, which
// the exchange projection sends whenever a player's goods at an exchange change.
//
// Main thread only: results while the host drains its queue in the process phase.
#pragma once

#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/exchange/exchange_action_result.h"
#include "game/object/ids.h"
#include "game/simulation/authoritative_game_command.h"

struct Exchange;
struct Player;

// The result consumer installed with `set_game_command_result_consumer`; the player is found again
// by the entry's id, since no sender is set while the queue drains.
void consume_authoritative_game_command_result(const QueuedGameCommand& entry,
                                               const AuthoritativeCommandResult& result);
// Installs the consumer above on the simulation host (start-up), its log lines afresh. A refused
// contract command is logged once per player per `bound_log_interval_s`, with the count.
void install_game_command_result_consumer();

// EXCHANGE_ACTION_RESULT to the player's session peer; nothing without a player or a session.
void send_exchange_action_result(const Player* player, world_tile exchange_tile, u64 exchange_id,
                                 EXCHANGE_ACTION_RESULT result);
// EXCHANGE_ITEMS_SNAPSHOT of the player's goods at the exchange, named by its block's tile and id,
// to the player's session peer; nothing without an exchange, a known player or a session.
void send_exchange_items_snapshot(const Exchange* exchange, player_id player);
