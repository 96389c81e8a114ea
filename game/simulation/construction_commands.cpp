#include "game/simulation/construction_commands.h"

#include <algorithm>

#include "game/block/block_placement.h"
#include "game/block/block_removal.h"
#include "game/exchange/exchange_runtime.h"
#include "game/production/workshop.h"
#include "game/server_limits.h"
#include "game/simulation/committed_change_journal.h"
#include "game/simulation/game_command_executors.h"
#include "game/simulation/player.h"
#include "game/simulation/player_holdings.h"
#include "game/task/build_site_repair.h"
#include "game/task/build_task.h"
#include "game/task/buildsite_haul_task.h"
#include "game/task/idle_elf_wake.h"
#include "game/task/task_manager.h"
#include "game/world/chunk.h"
#include "game/world/tilemap.h"

namespace {

AuthoritativeGameCommand tile_command(AuthoritativeGameCommandKind kind, world_tile tile) {
    AuthoritativeGameCommand command{};
    command.kind = kind;
    switch (kind) {
        case AuthoritativeGameCommandKind::PLACE_BED:
            command.place_bed.tile = tile;
            break;
        case AuthoritativeGameCommandKind::PLACE_WALL:
            command.place_wall.tile = tile;
            break;
        default:
            command.place_exchange.tile = tile;
            break;
    }
    return command;
}

BlockSpawnResult spawn_authoritative_wall(const QueuedGameCommand& entry) {
    return spawn_wall(entry.player_id, entry.command.place_wall.tile);
}
BlockSpawnResult spawn_authoritative_bed(const QueuedGameCommand& entry) {
    return spawn_bed(entry.player_id, entry.command.place_bed.tile);
}
BlockSpawnResult spawn_authoritative_workshop(const QueuedGameCommand& entry) {
    return spawn_workshop(entry.player_id, entry.command.place_workshop.tile,
                          entry.command.place_workshop.workshop_type);
}
BlockSpawnResult spawn_authoritative_exchange(const QueuedGameCommand& entry) {
    return spawn_exchange(entry.player_id, entry.command.place_exchange.tile);
}

// The error of a refusal after the spawn: `error` when the block could be taken out again.
AuthoritativeCommandError roll_back_block(ConstructionRemoval removal, const BlockSpawnResult& spawned,
                                          AuthoritativeCommandError error) {
    return removal(spawned.pos, spawned.id) ? error : AuthoritativeCommandError::ROLLBACK_FAILED;
}

}  // namespace

AuthoritativeGameCommand make_place_wall_command(world_tile tile) {
    return tile_command(AuthoritativeGameCommandKind::PLACE_WALL, tile);
}
AuthoritativeGameCommand make_place_bed_command(world_tile tile) {
    return tile_command(AuthoritativeGameCommandKind::PLACE_BED, tile);
}
AuthoritativeGameCommand make_place_exchange_command(world_tile tile) {
    return tile_command(AuthoritativeGameCommandKind::PLACE_EXCHANGE, tile);
}
AuthoritativeGameCommand make_place_workshop_command(world_tile tile, WORKSHOP_TYPE type) {
    AuthoritativeGameCommand command{};
    command.kind = AuthoritativeGameCommandKind::PLACE_WORKSHOP;
    command.place_workshop = PlaceWorkshopPayload{tile, type};
    return command;
}

AuthoritativeCommandResult execute_authoritative_place_wall(const QueuedGameCommand& entry) {
    return execute_authoritative_construction(entry, entry.command.place_wall.tile, spawn_authoritative_wall,
                                              remove_wall_from_world);
}
AuthoritativeCommandResult execute_authoritative_place_bed(const QueuedGameCommand& entry) {
    return execute_authoritative_construction(entry, entry.command.place_bed.tile, spawn_authoritative_bed,
                                              remove_bed_from_world);
}
AuthoritativeCommandResult execute_authoritative_place_exchange(const QueuedGameCommand& entry) {
    return execute_authoritative_construction(entry, entry.command.place_exchange.tile, spawn_authoritative_exchange,
                                              remove_exchange_from_world);
}
AuthoritativeCommandResult execute_authoritative_place_workshop(const QueuedGameCommand& entry) {
    const u8 type = to_underlying(entry.command.place_workshop.workshop_type);
    if (type < 1 || type > 3) {
        return make_authoritative_command_result(entry, AuthoritativeCommandError::INVALID_WORKSHOP_TYPE);
    }
    return execute_authoritative_construction(entry, entry.command.place_workshop.tile, spawn_authoritative_workshop,
                                              remove_workshop_from_world);
}

AuthoritativeCommandResult execute_authoritative_construction(const QueuedGameCommand& entry, world_tile tile,
                                                              ConstructionSpawn spawn, ConstructionRemoval removal) {
    Player* player = nullptr;
    AuthoritativeCommandError refusal = find_command_player(entry, player);
    if (refusal != AuthoritativeCommandError::NONE) {
        return make_authoritative_command_result(entry, refusal);
    }
    const Chunk* chunk = get_chunk_of_tile(tile);
    if (chunk == nullptr) {
        return make_authoritative_command_result(entry, AuthoritativeCommandError::MISSING_CHUNK);
    }
    if (chunk->generation_state != ChunkGenerationState::READY) {
        return make_authoritative_command_result(entry, AuthoritativeCommandError::CHUNK_NOT_READY);
    }
    if (!can_place_block_at(chunk, tile)) {
        return make_authoritative_command_result(entry, AuthoritativeCommandError::POSITION_OCCUPIED);
    }
    // Every build site's task tree goes to each login: what one player keeps placed is bounded.
    if (!player_may_keep(player->id, "build_sites_per_player", server_limits().build_sites_per_player,
                         player_build_sites(*player), 1)) {
        return make_authoritative_command_result(entry, AuthoritativeCommandError::PLAYER_LIMIT_REACHED);
    }
    const BlockSpawnResult spawned = spawn(entry);
    if (!spawned.ok) {
        return make_authoritative_command_result(entry, AuthoritativeCommandError::BLOCK_SPAWN_FAILED);
    }
    Block* block = get_block_from_chunk(spawned.pos, spawned.id);
    if (block == nullptr) {
        return make_authoritative_command_result(
            entry, roll_back_block(removal, spawned, AuthoritativeCommandError::BLOCK_LOOKUP_FAILED));
    }
    const ConstructionTaskResult tasks = create_authoritative_construction_tasks(player, spawned.pos, spawned.id);
    if (tasks.error != AuthoritativeCommandError::NONE) {
        return make_authoritative_command_result(entry, roll_back_block(removal, spawned, tasks.error));
    }
    record_block_committed_change(block, CommittedWorldOperation::CREATE);
    record_task_tree_committed_change(tasks.build->id, CommittedWorldOperation::CREATE, 1);
    notify_idle_elf_of_new_task(player);
    return make_authoritative_command_outcome(entry, true, spawned.id.value, AuthoritativeCommandError::NONE);
}

ConstructionTaskResult create_authoritative_construction_tasks(Player* player, world_tile tile, block_id block) {
    if (player == nullptr || player->task_manager == nullptr) {
        return {nullptr, AuthoritativeCommandError::MISSING_TASK_MANAGER};
    }
    TaskManager* manager = player->task_manager.get();
    BuildTask record;
    init_task_header(record, player->id, task_id{});
    record.location = tile;
    record.blockid = block;
    BuildTask* build = task_add_root(manager, record);
    if (build == nullptr) {
        return {nullptr, AuthoritativeCommandError::BUILD_TASK_CREATION_FAILED};
    }
    if (add_buildsite_haul_task(manager, build) != nullptr) {
        return {build, AuthoritativeCommandError::NONE};
    }
    const task_id id = build->id;
    std::erase(manager->taskqueue, id);
    if (manager->tasks != nullptr && remove_task_from_storage(*manager->tasks, id)) {
        return {nullptr, AuthoritativeCommandError::HAUL_TASK_CREATION_FAILED};
    }
    return {build, AuthoritativeCommandError::ROLLBACK_FAILED};
}
