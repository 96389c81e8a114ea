#include "game/simulation/stockpile_commands.h"

#include <algorithm>

#include "game/production/stockpile.h"
#include "game/server_limits.h"
#include "game/simulation/player_holdings.h"
#include "game/simulation/players_table.h"
#include "game/world/chunk.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"

namespace {

bool chunk_ready(const Chunk* chunk) {
    return chunk->generation_state == ChunkGenerationState::READY;
}

// Every stockpile of every player goes to each login, and each tile is a slot: what one player
// keeps is bounded, in stockpiles and in tiles.
bool within_holdings(player_id owner, s64 tiles) {
    const StockpileHoldings held = stockpile_holdings_of(owner);
    const ServerLimits& limits = server_limits();
    return player_may_keep(owner, "stockpiles_per_player", limits.stockpiles_per_player, held.count, 1) &&
           player_may_keep(owner, "stockpile_tiles_per_player", limits.stockpile_tiles_per_player, held.tiles, tiles);
}

}  // namespace

AuthoritativeGameCommand make_create_stockpile_command(world_tile start, world_tile end) {
    AuthoritativeGameCommand command{};
    command.kind = AuthoritativeGameCommandKind::CREATE_STOCKPILE;
    command.create_stockpile = AreaPayload{start, end};
    return command;
}

AuthoritativeCommandResult execute_authoritative_create_stockpile(const QueuedGameCommand& entry) {
    using enum AuthoritativeCommandError;
    if (entry.player_id == player_id{}) {
        return make_authoritative_command_result(entry, INVALID_ACTOR);
    }
    if (get_player(entry.player_id) == nullptr) {
        return make_authoritative_command_result(entry, MISSING_PLAYER);
    }
    const AreaPayload& area = entry.command.create_stockpile;
    if (!area_command_allowed(area.start, area.end)) {
        return make_authoritative_command_result(entry, INVALID_AREA);
    }
    // area_command_allowed has bounded both corners to one chunk, so these differences cannot wrap.
    const world_tile lesser{std::min(area.start.x, area.end.x), std::min(area.start.y, area.end.y)};
    const world_tile greater{std::max(area.start.x, area.end.x), std::max(area.start.y, area.end.y)};
    if (lesser.x >= greater.x || lesser.y >= greater.y) {
        return make_authoritative_command_result(entry, INVALID_AREA);
    }
    const Chunk* first = get_chunk_of_tile(lesser);
    const Chunk* last = get_chunk_of_tile(world_tile{greater.x - 1, greater.y - 1});
    if (first == nullptr || last == nullptr) {
        return make_authoritative_command_result(entry, MISSING_CHUNK);
    }
    if (!chunk_ready(first) || !chunk_ready(last)) {
        return make_authoritative_command_result(entry, CHUNK_NOT_READY);
    }
    if (!within_holdings(entry.player_id, (greater.x - lesser.x) * (greater.y - lesser.y))) {
        return make_authoritative_command_result(entry, PLAYER_LIMIT_REACHED);
    }
    Stockpile* stockpile = create_stockpile_in_world(entry.player_id, lesser, greater);
    if (stockpile == nullptr) {
        return make_authoritative_command_result(entry, STOCKPILE_CREATION_FAILED);
    }
    return make_authoritative_command_outcome(entry, true, stockpile->id.value, NONE);
}
