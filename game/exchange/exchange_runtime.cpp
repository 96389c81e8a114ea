#include "game/exchange/exchange_runtime.h"

#include "engine/assert.h"
#include "game/block/block_lookups.h"
#include "game/block/block_removal.h"
#include "game/exchange/exchange.h"
#include "game/exchange/order_book.h"
#include "game/item/item_move.h"

BlockSpawnResult spawn_exchange(player_id owner, world_tile tile) {
    return spawn_block_in_world<Exchange>(owner, tile);
}

bool exchange_authoritative_runtime_is_empty(const Exchange* exchange) {
    if (exchange == nullptr) return false;
    return exchange->bid_orders.empty() && exchange->ask_orders.empty() && exchange->item_slots.slots.empty() &&
           order_book_set_is_empty(exchange->books);
}

void deinit_exchange_market(Exchange& exchange) {
    // The levels link orders by address: they go first, then the orders the tables own.
    reset_order_book_set(exchange.books);
    exchange.bid_orders = {};
    exchange.ask_orders = {};
    exchange.resting_by_owner = {};
}

void deinit_exchange_authoritative_runtime(Exchange* exchange) {
    if (exchange == nullptr) return;
    deinit_exchange_market(*exchange);
    clear_item_slot_storage(&exchange->item_slots);
    exchange->item_slots.slots = {};
    exchange->asset_index = {};
}

bool remove_exchange_from_world(world_tile tile, block_id id) {
    Exchange* exchange = get_exchange_from_chunk_raw(tile, id);
    if (exchange == nullptr) return false;
    ASSERT(exchange_authoritative_runtime_is_empty(exchange), "cannot rollback populated Exchange id=%", id.value);
    deinit_exchange_authoritative_runtime(exchange);
    return remove_block_from_world(tile, id);
}
