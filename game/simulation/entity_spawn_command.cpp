#include "game/simulation/entity_spawn_command.h"

#include "engine/assert.h"
#include "game/entity/elf.h"
#include "game/entity/elf_queries.h"
#include "game/entity/entity.h"
#include "game/entity/entity_spawn.h"
#include "game/server_limits.h"
#include "game/simulation/committed_change_journal.h"
#include "game/simulation/entity_storage_port.h"
#include "game/simulation/player_holdings.h"
#include "game/simulation/player_households.h"
#include "game/simulation/players_table.h"
#include "game/task/task_seeking.h"
#include "game/world/chunk.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"

namespace {

s64 address_spawned_entities(player_id player) {
    s64 kept = 0;
    for (const player_id account : address_accounts(player)) kept += player_spawned_entities(account);
    return kept;
}

// Every entity is stepped each frame: what one player spawns and keeps is bounded, and so is what
// the accounts of its address keep together, so that another account of it brings no fresh share.
bool player_may_spawn(player_id player) {
    const ServerLimits& limits = server_limits();
    return player_may_keep(player, "spawned_entities_per_player", limits.spawned_entities_per_player,
                           player_spawned_entities(player), 1) &&
           player_may_keep(player, "spawned_entities_per_address", limits.spawned_entities_per_address,
                           address_spawned_entities(player), 1);
}

enum class SpawnShare : u8 { CHARGED, STARTER };

AuthoritativeCommandResult spawn_entity(const QueuedGameCommand& entry, SpawnShare share) {
    using enum AuthoritativeCommandError;
    if (entry.player_id == player_id{}) {
        return make_authoritative_command_result(entry, INVALID_ACTOR);
    }
    if (get_player(entry.player_id) == nullptr) {
        return make_authoritative_command_result(entry, MISSING_PLAYER);
    }
    const SpawnEntityPayload& payload = entry.command.spawn_entity;
    if (payload.entity_type == ENTITY_TYPE::NONE) {
        return make_authoritative_command_result(entry, INVALID_COMMAND);
    }
    const Chunk* chunk = get_chunk_of_tile(payload.tile);
    if (chunk == nullptr) {
        return make_authoritative_command_result(entry, MISSING_CHUNK);
    }
    if (chunk->generation_state != ChunkGenerationState::READY) {
        return make_authoritative_command_result(entry, CHUNK_NOT_READY);
    }
    if (!is_traversable(payload.tile)) {
        return make_authoritative_command_result(entry, POSITION_OCCUPIED);
    }
    if (share == SpawnShare::CHARGED && !player_may_spawn(entry.player_id)) {
        return make_authoritative_command_result(entry, PLAYER_LIMIT_REACHED);
    }
    const EntitySpawnResult spawned =
        spawn_entity_by_type(payload.entity_type, entry.player_id, tile_to_world_center(payload.tile));
    if (!spawned.ok) {
        return make_authoritative_command_result(entry, ENTITY_SPAWN_FAILED);
    }
    Entity* entity = get_entity_raw(spawned.id);
    if (entity == nullptr) {
        return make_authoritative_command_result(entry, ROLLBACK_FAILED);
    }
    if (Elf* elf = get_elf(spawned.id)) {
        elf->name = generate_elf_name();
    }
    note_player_entity_spawned(entry.player_id);
    const bool recorded = record_entity_committed_change(entity, CommittedWorldOperation::CREATE);
    ASSERT(recorded, "entity spawn publication failed id=% type=%", spawned.id.value,
           to_underlying(payload.entity_type));
    if (Elf* elf = get_elf(spawned.id)) {
        elf_seek_task(elf);
    }
    return make_authoritative_command_outcome(entry, true, spawned.id.value, NONE);
}

}  // namespace

AuthoritativeGameCommand make_spawn_entity_command(ENTITY_TYPE entity_type, world_tile tile) {
    AuthoritativeGameCommand command{};
    command.kind = AuthoritativeGameCommandKind::SPAWN_ENTITY;
    command.spawn_entity = SpawnEntityPayload{entity_type, tile};
    return command;
}

AuthoritativeCommandResult execute_authoritative_spawn_entity(const QueuedGameCommand& entry) {
    return spawn_entity(entry, SpawnShare::CHARGED);
}

AuthoritativeCommandResult execute_starter_elf_spawn(player_id player, world_tile tile) {
    return spawn_entity(QueuedGameCommand{player, make_spawn_entity_command(ENTITY_TYPE::ELF, tile)},
                        SpawnShare::STARTER);
}
