#include "game/exchange/order_cancellation.h"

#include "engine/log.h"
#include "game/exchange/book_side.h"
#include "game/exchange/exchange_assets.h"
#include "game/exchange/exchange_change_records.h"
#include "game/simulation/players_table.h"

namespace {

template <class O>
void cancel(Exchange& exchange, O& order) {
    OrderBook* book = get_orderbook(&exchange, order.item_type);
    ASSERT(book != nullptr && order.limitlevel != nullptr && !order.removed,
           "The % order % of exchange % is not resting.", BookSide<O>::name, order.id.value, exchange.id.value);
    const s64 held = BookSide<O>::reserve_amount(order.price, order.volume);
    if (!release_exchange_asset(&exchange, order.owner_id, BookSide<O>::reserve_kind(order.item_type), held)) {
        log_error(ITEMS, "Exchange cancel could not release % reserved exchange=% order=%", held, exchange.id.value,
                  order.id.value);
    }
    unlink_order(*book, order);
    order.removed = true;
    note_order_left(exchange, order.owner_id);
    record_exchange_order_changed(&exchange, BookSide<O>::kind, order.id.value, CommittedWorldOperation::DESTROY);
}

template <class O>
EXCHANGE_ACTION_RESULT cancel_own(Exchange& exchange, player_id player, u64 order_id) {
    O* order = find_order<O>(&exchange, typename BookSide<O>::Id{order_id});
    if (order == nullptr || order->removed || order->owner_id != player) return EXCHANGE_ACTION_RESULT::INVALID_REQUEST;
    cancel(exchange, *order);
    return EXCHANGE_ACTION_RESULT::OK;
}

template <class O>
bool free_removed(Exchange& exchange, u64 order_id) {
    auto& table = BookSide<O>::table(exchange);
    auto found = table.find(typename BookSide<O>::Id{order_id});
    if (found == table.end() || !found->second->removed) return false;
    table.erase(found);
    return true;
}

}  // namespace

EXCHANGE_ACTION_RESULT exchange_cancel_order(Exchange* exchange, player_id player, ORDER_TYPE order_type,
                                             u64 order_id) {
    if (exchange == nullptr || get_player(player) == nullptr) return EXCHANGE_ACTION_RESULT::INVALID_REQUEST;
    switch (order_type) {
        case ORDER_TYPE::BIDORDER:
            return cancel_own<BidOrder>(*exchange, player, order_id);
        case ORDER_TYPE::ASKORDER:
            return cancel_own<AskOrder>(*exchange, player, order_id);
        default:
            return EXCHANGE_ACTION_RESULT::INVALID_REQUEST;
    }
}

void cancel_bid_order(Exchange& exchange, BidOrder& bid) {
    cancel(exchange, bid);
}
void cancel_ask_order(Exchange& exchange, AskOrder& ask) {
    cancel(exchange, ask);
}

bool remove_projected_exchange_order(Exchange* exchange, ORDER_TYPE order_type, u64 order_id) {
    if (exchange == nullptr || order_id == 0) return false;
    switch (order_type) {
        case ORDER_TYPE::BIDORDER:
            return free_removed<BidOrder>(*exchange, order_id);
        case ORDER_TYPE::ASKORDER:
            return free_removed<AskOrder>(*exchange, order_id);
        default:
            return false;
    }
}
