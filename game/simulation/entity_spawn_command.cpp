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

s64 household_spawned_entities(player_id player) {
    s64 kept = 0;
    for (const player_id member : household_members(player)) kept += player_spawned_entities(member);
    return kept;
}

}  // namespace

AuthoritativeGameCommand make_spawn_entity_command(ENTITY_TYPE entity_type, world_tile tile) {
    AuthoritativeGameCommand command{};
    command.kind = AuthoritativeGameCommandKind::SPAWN_ENTITY;
    command.spawn_entity = SpawnEntityPayload{entity_type, tile};
    return command;
}

AuthoritativeCommandResult execute_authoritative_spawn_entity(const QueuedGameCommand& entry) {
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
    // Every entity is stepped each frame: what one player spawns and keeps is bounded, shared by the
    // players logged in from its address, so that another account of it brings no fresh share.
    if (!player_may_keep(entry.player_id, "spawned_entities_per_player", server_limits().spawned_entities_per_player,
                         household_spawned_entities(entry.player_id), 1)) {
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
