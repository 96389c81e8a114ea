// The placement commands: a wall, bed, workshop or exchange of the acting player put on one tile in
// its building state, with a BuildTask root and its BuildsiteHaulTask child queued to finish it.
// The four kinds share one executor, given the kind's spawn and removal.
//
// Main thread only, in the command phase, while the chunk groups wait.
#pragma once

#include "game/block/block_spawn.h"
#include "game/simulation/authoritative_game_command.h"

struct BuildTask;
struct Player;

using ConstructionSpawn = BlockSpawnResult (*)(const QueuedGameCommand& entry);
using ConstructionRemoval = bool (*)(world_tile tile, block_id id);

struct ConstructionTaskResult {
    BuildTask* build = nullptr;
    AuthoritativeCommandError error = AuthoritativeCommandError::NONE;
};

AuthoritativeGameCommand make_place_wall_command(world_tile tile);
AuthoritativeGameCommand make_place_bed_command(world_tile tile);
AuthoritativeGameCommand make_place_workshop_command(world_tile tile, WORKSHOP_TYPE type);
AuthoritativeGameCommand make_place_exchange_command(world_tile tile);

AuthoritativeCommandResult execute_authoritative_place_wall(const QueuedGameCommand& entry);
AuthoritativeCommandResult execute_authoritative_place_bed(const QueuedGameCommand& entry);
// A type outside 1 to 3 is refused with INVALID_WORKSHOP_TYPE before every other check.
AuthoritativeCommandResult execute_authoritative_place_workshop(const QueuedGameCommand& entry);
AuthoritativeCommandResult execute_authoritative_place_exchange(const QueuedGameCommand& entry);

// A player that keeps its share of build sites already is PLAYER_LIMIT_REACHED, before the spawn.
// Every refusal after the spawn takes the block out again; only a failed removal leaves it.
AuthoritativeCommandResult execute_authoritative_construction(const QueuedGameCommand& entry, world_tile tile,
                                                              ConstructionSpawn spawn, ConstructionRemoval removal);
// The root and its haul child; a failed child takes the root out of queue and storage again.
ConstructionTaskResult create_authoritative_construction_tasks(Player* player, world_tile tile, block_id block);
