// The entity spawn command: a new cow, elf worker or pig of the acting player at the centre of a
// free tile. A new elf worker is named and seeks a task at once. Spawning is free, within the shares
// of the server's limits.
//
// Main thread only, in the command phase (and in onboarding), while the chunk groups wait.
#pragma once

#include "game/simulation/authoritative_game_command.h"

AuthoritativeGameCommand make_spawn_entity_command(ENTITY_TYPE entity_type, world_tile tile);
// No task manager is needed; type NONE is INVALID_COMMAND, a type above 3 ENTITY_SPAWN_FAILED, and a
// player that owns its share of entities already, or whose address's accounts own theirs,
// PLAYER_LIMIT_REACHED.
AuthoritativeCommandResult execute_authoritative_spawn_entity(const QueuedGameCommand& entry);
// The starter elf worker of an account's onboarding, refused as a spawn is but by no share: an
// account is given one, once, so nothing a share bounds grows by it, and a newcomer whose address
// keeps its share already still gets its start. It counts in the shares once it stands.
AuthoritativeCommandResult execute_starter_elf_spawn(player_id player, world_tile tile);
