// The entity spawn command: a new cow, elf worker or pig of the acting player at the centre of a
// free tile. A new elf worker is named and seeks a task at once. Spawning is free and unlimited.
//
// Main thread only, in the command phase (and in onboarding), while the chunk groups wait.
#pragma once

#include "game/simulation/authoritative_game_command.h"

AuthoritativeGameCommand make_spawn_entity_command(ENTITY_TYPE entity_type, world_tile tile);
// No task manager is needed; type NONE is INVALID_COMMAND, a type above 3 ENTITY_SPAWN_FAILED, and a
// player that owns its share of entities already PLAYER_LIMIT_REACHED.
AuthoritativeCommandResult execute_authoritative_spawn_entity(const QueuedGameCommand& entry);
