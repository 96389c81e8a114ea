#include "game/simulation/area_harvest_commands.h"

#include <algorithm>
#include <limits>

#include "game/block/block_lookups.h"
#include "game/block/block_model.h"
#include "game/block/block_placement.h"
#include "game/block/block_removal.h"
#include "game/block/block_spawn.h"
#include "game/block/bush.h"
#include "game/block/wheat.h"
#include "game/server_limits.h"
#include "game/simulation/committed_change_journal.h"
#include "game/simulation/game_command_executors.h"
#include "game/simulation/player.h"
#include "game/simulation/player_holdings.h"
#include "game/task/active_task_lookups.h"
#include "game/task/gather_task.h"
#include "game/task/idle_elf_wake.h"
#include "game/task/reap_task.h"
#include "game/task/sow_task.h"
#include "game/task/task_manager.h"
#include "game/world/chunk.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"

namespace {

using enum AuthoritativeCommandError;

struct Area {
    world_tile lesser{};
    world_tile greater{};
};

// Keeps the scan's `++x` and `++y` and every neighbour look-up a chunk away from wrapping.
bool coordinate_far_from_ends(s64 value) {
    constexpr s64 margin = 2 * chunk_side_tiles;
    return value > std::numeric_limits<s64>::min() + margin && value < std::numeric_limits<s64>::max() - margin;
}

bool corner_far_from_ends(world_tile tile) {
    return coordinate_far_from_ends(tile.x) && coordinate_far_from_ends(tile.y);
}

// The prelude of the three commands; on success `player` and `area` are set.
AuthoritativeCommandError check_area_command(const QueuedGameCommand& entry, const AreaPayload& payload,
                                             Player*& player, Area& area) {
    const AuthoritativeCommandError refusal = find_command_player(entry, player);
    if (refusal != NONE) return refusal;
    if (!corner_far_from_ends(payload.start) || !corner_far_from_ends(payload.end) ||
        !area_command_allowed(payload.start, payload.end)) {
        return INVALID_AREA;
    }
    area.lesser = {std::min(payload.start.x, payload.end.x), std::min(payload.start.y, payload.end.y)};
    area.greater = {std::max(payload.start.x, payload.end.x), std::max(payload.start.y, payload.end.y)};
    return NONE;
}

AuthoritativeCommandError check_ready_chunk(const Chunk* chunk) {
    if (chunk == nullptr) return MISSING_CHUNK;
    if (chunk->generation_state != ChunkGenerationState::READY) return CHUNK_NOT_READY;
    return NONE;
}

// What a scan made: the count, the first target and whether a creation failed.
struct ScanTally {
    u64 count = 0;
    u64 subject = 0;
    bool creation_failed = false;

    void created(u64 target) {
        if (count == 0) subject = target;
        ++count;
    }
};

AuthoritativeCommandResult finish_scan(const QueuedGameCommand& entry, Player* player, const ScanTally& tally,
                                       AuthoritativeCommandError creation_refusal) {
    if (tally.count == 0) {
        return make_authoritative_command_result(entry, tally.creation_failed ? creation_refusal : NO_VALID_TARGETS);
    }
    notify_idle_elf_of_new_task(player);
    AuthoritativeCommandResult result = make_authoritative_command_outcome(entry, true, tally.subject, NONE);
    result.count = tally.count;
    return result;
}

template <typename Visit>
bool scan_area(const Area& area, Visit&& visit) {
    for (s64 y = area.lesser.y; y <= area.greater.y; ++y) {
        for (s64 x = area.lesser.x; x <= area.greater.x; ++x) {
            if (!visit(world_tile{x, y})) return false;
        }
    }
    return true;
}

// How many more standing tasks of the kind the player may order; none left is logged as the bound
// met. An area is ordered up to the room, the rest of it left alone.
template <class TaskKind>
s64 room_for(const Player& player, std::string_view limit_name, s64 limit) {
    const s64 kept = player_tasks_of_kind<TaskKind>(player);
    return player_may_keep(player.id, limit_name, limit, kept, 1) ? limit - kept : 0;
}

bool wheat_ready_to_reap(const Wheat& wheat) {
    return !block_has_state(wheat, BLOCK_STATE::DESTROYED) && !block_has_state(wheat, BLOCK_STATE::BUILDING) &&
           wheat.wheatstate == WHEAT_STATE::GROWN;
}

}  // namespace

AuthoritativeGameCommand make_sow_wheat_area_command(world_tile start, world_tile end) {
    AuthoritativeGameCommand command{};
    command.kind = AuthoritativeGameCommandKind::SOW_WHEAT_AREA;
    command.sow_wheat_area = AreaPayload{start, end};
    return command;
}

AuthoritativeGameCommand make_gather_berry_area_command(world_tile start, world_tile end) {
    AuthoritativeGameCommand command{};
    command.kind = AuthoritativeGameCommandKind::GATHER_BERRY_AREA;
    command.gather_berry_area = AreaPayload{start, end};
    return command;
}

AuthoritativeGameCommand make_reap_wheat_area_command(world_tile start, world_tile end) {
    AuthoritativeGameCommand command{};
    command.kind = AuthoritativeGameCommandKind::REAP_WHEAT_AREA;
    command.reap_wheat_area = AreaPayload{start, end};
    return command;
}

SowTask* create_authoritative_sow_task(Player* player, world_tile tile, block_id wheat) {
    if (player == nullptr || player->task_manager == nullptr) return nullptr;
    SowTask record;
    init_task_header(record, player->id, task_id{});
    record.location = tile;
    record.wheatid = wheat;
    return task_add_root(player->task_manager.get(), std::move(record));
}

GatherTask* create_authoritative_gather_task(Player* player, const Bush* bush) {
    if (player == nullptr || player->task_manager == nullptr || bush == nullptr) return nullptr;
    GatherTask record;
    init_task_header(record, player->id, task_id{});
    record.location = bush->pos;
    record.bushid = bush->id;
    return task_add_root(player->task_manager.get(), std::move(record));
}

ReapTask* create_authoritative_reap_task(Player* player, const Wheat* wheat) {
    if (player == nullptr || player->task_manager == nullptr || wheat == nullptr) return nullptr;
    ReapTask record;
    init_task_header(record, player->id, task_id{});
    record.location = wheat->pos;
    record.wheatid = wheat->id;
    return task_add_root(player->task_manager.get(), std::move(record));
}

AuthoritativeCommandResult execute_authoritative_sow_wheat_area(const QueuedGameCommand& entry) {
    Player* player = nullptr;
    Area area;
    AuthoritativeCommandError refusal = check_area_command(entry, entry.command.sow_wheat_area, player, area);
    const Chunk* chunk = refusal == NONE ? get_chunk_of_tile(area.lesser) : nullptr;
    if (refusal == NONE) refusal = check_ready_chunk(chunk);
    if (refusal != NONE) return make_authoritative_command_result(entry, refusal);
    // Sown up to the player's room for fields; a player with none left is refused, changing nothing.
    const s64 fields = player_fields_ordered(*player);
    const s64 limit = server_limits().fields_per_player;
    if (!player_may_keep(player->id, "fields_per_player", limit, fields, 1)) {
        return make_authoritative_command_result(entry, PLAYER_LIMIT_REACHED);
    }
    ScanTally tally;
    const bool rolled_back = scan_area(area, [&](world_tile tile) {
        if (fields + static_cast<s64>(tally.count) >= limit) return true;
        if (!can_place_block_at(chunk, tile)) return true;
        const BlockSpawnResult spawned = spawn_wheat(player->id, tile);
        if (!spawned.ok) return true;
        Wheat* wheat = get_wheat_from_chunk(tile, spawned.id);
        SowTask* sow = wheat != nullptr ? create_authoritative_sow_task(player, tile, spawned.id) : nullptr;
        if (sow == nullptr) {
            if (wheat != nullptr) tally.creation_failed = true;
            return remove_wheat_from_world(tile, spawned.id);
        }
        (void)record_block_committed_change(wheat, CommittedWorldOperation::CREATE);
        (void)record_task_tree_committed_change(sow->id, CommittedWorldOperation::CREATE, 1);
        tally.created(spawned.id.value);
        return true;
    });
    if (!rolled_back) return make_authoritative_command_result(entry, ROLLBACK_FAILED);
    return finish_scan(entry, player, tally, SOW_TASK_CREATION_FAILED);
}

AuthoritativeCommandResult execute_authoritative_gather_berry_area(const QueuedGameCommand& entry) {
    Player* player = nullptr;
    Area area;
    AuthoritativeCommandError refusal = check_area_command(entry, entry.command.gather_berry_area, player, area);
    if (refusal == NONE) refusal = check_ready_chunk(get_chunk_of_tile(area.lesser));
    if (refusal != NONE) return make_authoritative_command_result(entry, refusal);
    const s64 room = room_for<GatherTask>(*player, "gatherings_per_player", server_limits().gatherings_per_player);
    if (room <= 0) return make_authoritative_command_result(entry, PLAYER_LIMIT_REACHED);
    ScanTally tally;
    scan_area(area, [&](world_tile tile) {
        if (static_cast<s64>(tally.count) >= room) return true;
        const Bush* bush = get_bush_from_pos(tile);
        if (bush == nullptr || bush->bushstate != BUSH_STATE::GROWN) return true;
        if (find_active_gather_task_for_bush(bush->id) != nullptr) return true;
        const GatherTask* gather = create_authoritative_gather_task(player, bush);
        if (gather == nullptr) {
            tally.creation_failed = true;
            return true;
        }
        (void)record_task_tree_committed_change(gather->id, CommittedWorldOperation::CREATE, 1);
        tally.created(bush->id.value);
        return true;
    });
    return finish_scan(entry, player, tally, GATHER_TASK_CREATION_FAILED);
}

AuthoritativeCommandResult execute_authoritative_reap_wheat_area(const QueuedGameCommand& entry) {
    Player* player = nullptr;
    Area area;
    const AuthoritativeCommandError refusal = check_area_command(entry, entry.command.reap_wheat_area, player, area);
    if (refusal != NONE) return make_authoritative_command_result(entry, refusal);
    const s64 room = room_for<ReapTask>(*player, "reapings_per_player", server_limits().reapings_per_player);
    if (room <= 0) return make_authoritative_command_result(entry, PLAYER_LIMIT_REACHED);
    ScanTally tally;
    scan_area(area, [&](world_tile tile) {
        if (static_cast<s64>(tally.count) >= room) return true;
        const Wheat* wheat = get_wheat_from_pos(tile);
        if (wheat == nullptr || !wheat_ready_to_reap(*wheat)) return true;
        if (find_active_reap_task_for_wheat(wheat->id) != nullptr) return true;
        const ReapTask* reap = create_authoritative_reap_task(player, wheat);
        if (reap == nullptr) {
            tally.creation_failed = true;
            return true;
        }
        (void)record_task_tree_committed_change(reap->id, CommittedWorldOperation::CREATE, 1);
        tally.created(wheat->id.value);
        return true;
    });
    return finish_scan(entry, player, tally, REAP_TASK_CREATION_FAILED);
}
