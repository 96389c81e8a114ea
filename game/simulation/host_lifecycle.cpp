#include "game/simulation/host_lifecycle.h"

#include "game/block/block_storage.h"
#include "game/economy/player_contracts.h"
#include "game/exchange/exchange.h"
#include "game/exchange/exchange_runtime.h"
#include "game/exchange/order_ids.h"
#include "game/production/stockpile.h"
#include "game/production/workshop.h"
#include "game/simulation/committed_change_journal.h"
#include "game/simulation/game_command_queue.h"
#include "game/simulation/id_counters.h"
#include "game/simulation/players_table.h"
#include "game/world/chunk.h"
#include "game/world/chunk_group.h"
#include "game/world/group_membership.h"
#include "game/world/tilemap.h"

namespace {

// An exchange's runtime state: its orders and price levels are freed, and the players' assets leave
// their pool with their slots. Nothing is journalled; the stored rows stay for the next load.
void release_exchange_runtime(Exchange& exchange) {
    deinit_exchange_authoritative_runtime(&exchange);
}

}  // namespace

void reset_authoritative_host() {
    reset_authoritative_game_commands();
    reset_committed_change_journal(&host_change_journal());
    for (ChunkGroup& group : tilemap.groups) {
        reset_committed_change_journal(group.committed_changes.get());
        group.economic_events = {};
    }
}

void reset_authoritative_world_storage() {
    deinit_authoritative_players();
    reset_tilemap_chunk_storage();
    deinit_authoritative_stockpiles();
    reset_tilemap_chunk_group_storage();
    reset_contract_change_revision();
    reset_player_contract_authoritative_runtime();
    reset_exchange_id_counters();
    if (tilemap.ids != nullptr) reset_craft_order_counters(*tilemap.ids);
}

void deinit_authoritative_chunk_contents(Chunk* chunk) {
    if (chunk == nullptr || !chunk->blocks) return;
    stored_workshops(*chunk->blocks).for_each([](Workshop& workshop, BucketSlot) {
        // Its orders' delays and its craft owner go with it: a world reset hands the order ids out
        // again from 1. Nothing is journalled and the live craft-order count stays: the orders are
        // only unloaded with their chunk, not cancelled.
        deinit_workshop_authoritative_runtime(&workshop);
    });
    stored_exchanges(*chunk->blocks).for_each([](Exchange& exchange, BucketSlot) {
        release_exchange_runtime(exchange);
    });
}
