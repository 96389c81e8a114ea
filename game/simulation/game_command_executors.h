// The executors of the world commands: placement, area and target harvests, stockpiles, craft
// orders and entity spawning (kinds 1 to 13 and 23), each answering one queued entry.
//
// Main thread only, in the command phase, while the chunk groups wait.
#pragma once

#include "game/simulation/authoritative_game_command.h"

struct Player;

// The checks every world command makes first, in order: a player id of 0 gives INVALID_ACTOR, an
// unknown player MISSING_PLAYER, a player without a task manager MISSING_TASK_MANAGER. Fills
// `player` and returns NONE when all pass.
AuthoritativeCommandError find_command_player(const QueuedGameCommand& entry, Player*& player);

// Kinds 1 to 13 and 23; the queue hands over no other kind.
AuthoritativeCommandResult execute_world_game_command(const QueuedGameCommand& entry);
