// The stockpile creation command: a rectangle of tiles inside one chunk marked as a new stockpile of
// the acting player, from the lesser corner included to the greater corner excluded.
//
// Main thread only, in the command phase, while the chunk groups wait.
#pragma once

#include "game/simulation/authoritative_game_command.h"

AuthoritativeGameCommand make_create_stockpile_command(world_tile start, world_tile end);
// No task manager is needed; the creation journals itself and wakes nobody. A stockpile past the
// player's share, in stockpiles or in tiles, is PLAYER_LIMIT_REACHED.
AuthoritativeCommandResult execute_authoritative_create_stockpile(const QueuedGameCommand& entry);
