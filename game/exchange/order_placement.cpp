#include "game/exchange/order_placement.h"

#include <algorithm>
#include <type_traits>

#include "engine/log.h"
#include "game/exchange/book_side.h"
#include "game/exchange/exchange_assets.h"
#include "game/exchange/exchange_change_records.h"
#include "game/exchange/order_settlement.h"
#include "game/exchange/wall_clock_time.h"
#include "game/simulation/players_table.h"
#include "game/simulation/world_clock.h"

namespace {

constexpr EXCHANGE_ACTION_RESULT insufficient(Tag<BidOrder>) {
    return EXCHANGE_ACTION_RESULT::INSUFFICIENT_GOLD;
}
constexpr EXCHANGE_ACTION_RESULT insufficient(Tag<AskOrder>) {
    return EXCHANGE_ACTION_RESULT::INSUFFICIENT_ITEMS;
}

// A bid reserves the product; an ask never forms it, and each fill's product is the resting
// bid's, which passed this test when it was placed or restored.
template <class O>
bool terms_valid(s64 price, s64 volume) {
    return price >= 1 && volume >= 1 && BookSide<O>::reserve_fits(price, volume);
}

// Everything the request could be refused for, tested before anything changes.
template <class O>
bool order_request_valid(Exchange* exchange, player_id player, ITEM_TYPE item_type, s64 price, s64 volume) {
    if (exchange == nullptr || get_player(player) == nullptr || !is_exchange_item_type(item_type)) return false;
    if (!terms_valid<O>(price, volume)) return false;
    OrderBook* book = get_orderbook(exchange, item_type);
    return book != nullptr && level_can_take<O>(*book, price, volume);
}

template <class O>
O& add_and_insert(Exchange& exchange, ITEM_TYPE item_type, player_id owner, s64 price, s64 volume) {
    auto order = std::make_unique<O>();
    order->id = BookSide<O>::allocate_id();
    order->owner_id = owner;
    order->item_type = item_type;
    order->price = price;
    order->volume = volume;
    order->time = wall_clock_time_now();
    O& placed = *order;
    const bool entered = BookSide<O>::table(exchange).emplace(placed.id, std::move(order)).second;
    ASSERT(entered, "The new % order id % is already in exchange %.", BookSide<O>::name, placed.id.value,
           exchange.id.value);
    note_order_resting(exchange, owner);
    OrderBook* book = get_orderbook(&exchange, item_type);
    ASSERT(book != nullptr, "Exchange % has no book for item kind %.", exchange.id.value, to_underlying(item_type));
    rest_order(*book, placed);
    return placed;
}

template <class O>
void record_order(Exchange& exchange, const O& order, CommittedWorldOperation operation) {
    record_exchange_order_changed(&exchange, BookSide<O>::kind, order.id.value, operation);
}

// A filled order leaves the book: out of its level (the level freed when it was the last), marked
// removed, journalled with DESTROY. A partly filled resting order is journalled with UPDATE; the
// incoming order's partial fills record nothing until it rests.
template <class O>
void finish_fill(Exchange& exchange, OrderBook& book, O& order, bool incoming) {
    if (order.volume == 0) {
        unlink_order(book, order);
        order.removed = true;
        note_order_left(exchange, order.owner_id);
        record_order(exchange, order, CommittedWorldOperation::DESTROY);
    } else if (!incoming) {
        record_order(exchange, order, CommittedWorldOperation::UPDATE);
    }
}

// A fill that cannot be settled ends matching: the incoming order's remainder leaves the book and
// gives back its reserve, so no order is left resting across the other side.
template <class O>
void withdraw_incoming(Exchange& exchange, OrderBook& book, O& order) {
    const s64 held = BookSide<O>::reserve_amount(order.price, order.volume);
    unlink_order(book, order);
    order.removed = true;
    note_order_left(exchange, order.owner_id);
    if (!release_exchange_asset(&exchange, order.owner_id, BookSide<O>::reserve_kind(order.item_type), held)) {
        log_error(ITEMS, "Exchange order withdrawal could not release % reserved exchange=% order=%", held,
                  exchange.id.value, order.id.value);
    }
    record_order(exchange, order, CommittedWorldOperation::DESTROY);
}

BidOrder& bid_of(BidOrder& incoming, AskOrder&) {
    return incoming;
}
BidOrder& bid_of(AskOrder&, BidOrder& resting) {
    return resting;
}
AskOrder& ask_of(BidOrder&, AskOrder& resting) {
    return resting;
}
AskOrder& ask_of(AskOrder& incoming, BidOrder&) {
    return incoming;
}

// One fill between the incoming order and the best resting one; false when it could not be
// settled, nothing changed.
template <class O, class R>
bool fill(Exchange& exchange, OrderBook& book, O& incoming, R& resting) {
    BidOrder& bid = bid_of(incoming, resting);
    AskOrder& ask = ask_of(incoming, resting);
    const s64 trade_price = resting.price;
    const s64 units = std::min(bid.volume, ask.volume);
    if (!settle_exchange_fill(&exchange, book.item_type, bid.owner_id, ask.owner_id, bid.price, trade_price, units)) {
        log_error(ITEMS, "Exchange settlement failed exchange=% bid=% ask=%", exchange.id.value, bid.id.value,
                  ask.id.value);
        return false;
    }
    bid.volume -= units;
    ask.volume -= units;
    bid.limitlevel->volume -= units;
    ask.limitlevel->volume -= units;
    insert_and_add_transaction(book, trade_price, units, exchange, book.item_type, bid.owner_id, ask.owner_id);
    finish_fill(exchange, book, bid, std::is_same_v<O, BidOrder>);
    finish_fill(exchange, book, ask, std::is_same_v<O, AskOrder>);
    return true;
}

bool crosses(const BidOrder& incoming, const AskOrder& resting) {
    return incoming.price >= resting.price;
}
bool crosses(const AskOrder& incoming, const BidOrder& resting) {
    return resting.price >= incoming.price;
}

template <class O>
EXCHANGE_ACTION_RESULT match(Exchange& exchange, O& incoming) {
    using Resting = typename BookSide<O>::Opposite;
    OrderBook* book = get_orderbook(&exchange, incoming.item_type);
    ASSERT(book != nullptr, "Exchange % has no book for item kind %.", exchange.id.value,
           to_underlying(incoming.item_type));
    while (incoming.volume > 0) {
        Resting* resting = best_order<Resting>(*book);
        if (resting == nullptr || !crosses(incoming, *resting)) break;
        if (!fill(exchange, *book, incoming, *resting)) {
            withdraw_incoming(exchange, *book, incoming);
            return EXCHANGE_ACTION_RESULT::INTERNAL_FAILURE;
        }
    }
    if (incoming.volume > 0) record_order(exchange, incoming, CommittedWorldOperation::CREATE);
    return EXCHANGE_ACTION_RESULT::OK;
}

template <class O>
EXCHANGE_ACTION_RESULT place(Exchange* exchange, player_id player, ITEM_TYPE item_type, s64 price, s64 volume) {
    if (!order_request_valid<O>(exchange, player, item_type, price, volume)) {
        return EXCHANGE_ACTION_RESULT::INVALID_REQUEST;
    }
    const s64 held = BookSide<O>::reserve_amount(price, volume);
    if (!reserve_exchange_asset(exchange, player, BookSide<O>::reserve_kind(item_type), held)) {
        return insufficient(Tag<O>{});
    }
    return match(*exchange, add_and_insert<O>(*exchange, item_type, player, price, volume));
}

template <class O>
bool restore(Exchange* exchange, std::unique_ptr<O> order) {
    if (exchange == nullptr || order == nullptr || !order->id || order->removed) return false;
    if (!is_exchange_item_type(order->item_type) || !terms_valid<O>(order->price, order->volume)) return false;
    OrderBook* book = get_orderbook(exchange, order->item_type);
    if (book == nullptr || !level_can_take<O>(*book, order->price, order->volume)) return false;
    auto& table = BookSide<O>::table(*exchange);
    if (table.contains(order->id)) return false;
    order->limitlevel = nullptr;
    order->previous = nullptr;
    order->next = nullptr;
    BookSide<O>::remember_id(order->id);
    O& restored = *order;
    table.emplace(restored.id, std::move(order));
    note_order_resting(*exchange, restored.owner_id);
    rest_order(*book, restored);
    return true;
}

}  // namespace

bool bid_terms_valid(s64 price, s64 volume) {
    return terms_valid<BidOrder>(price, volume);
}
bool ask_terms_valid(s64 price, s64 volume) {
    return terms_valid<AskOrder>(price, volume);
}

EXCHANGE_ACTION_RESULT exchange_place_bid(Exchange* exchange, player_id player, ITEM_TYPE item_type, s64 price,
                                          s64 volume) {
    return place<BidOrder>(exchange, player, item_type, price, volume);
}
EXCHANGE_ACTION_RESULT exchange_place_ask(Exchange* exchange, player_id player, ITEM_TYPE item_type, s64 price,
                                          s64 volume) {
    return place<AskOrder>(exchange, player, item_type, price, volume);
}

BidOrder& add_and_insert_bid(Exchange& exchange, ITEM_TYPE item_type, player_id owner, s64 price, s64 volume) {
    return add_and_insert<BidOrder>(exchange, item_type, owner, price, volume);
}
AskOrder& add_and_insert_ask(Exchange& exchange, ITEM_TYPE item_type, player_id owner, s64 price, s64 volume) {
    return add_and_insert<AskOrder>(exchange, item_type, owner, price, volume);
}

EXCHANGE_ACTION_RESULT match_and_update(Exchange& exchange, BidOrder& bid) {
    return match(exchange, bid);
}
EXCHANGE_ACTION_RESULT match_and_update(Exchange& exchange, AskOrder& ask) {
    return match(exchange, ask);
}

void insert_and_add_transaction(OrderBook& book, s64 price, s64 units, Exchange& exchange, ITEM_TYPE item_type,
                                player_id buyer, player_id seller) {
    Transaction& fill = book.fillbook.emplace_back();
    fill.id = allocate_transaction_id();
    fill.buyer_id = buyer;
    fill.seller_id = seller;
    fill.item_type = item_type;
    fill.price = price;
    fill.volume = units;
    fill.time = wall_clock_time_now();
    fill.game_created = server_world_clock_time();
    record_exchange_transaction_created(&exchange, &fill);
}

bool restore_bid_order(Exchange* exchange, std::unique_ptr<BidOrder> order) {
    return restore(exchange, std::move(order));
}
bool restore_ask_order(Exchange* exchange, std::unique_ptr<AskOrder> order) {
    return restore(exchange, std::move(order));
}

bool restore_exchange_transaction(Exchange* exchange, const Transaction& transaction) {
    OrderBook* book = get_orderbook(exchange, transaction.item_type);
    if (book == nullptr) return false;
    if (transaction.id) remember_transaction_id(transaction.id);
    book->fillbook.push_back(transaction);
    // Restored in id order, and looked up by nothing: the newest are all a book keeps.
    if (book->fillbook.size() > order_book_fills_kept) book->fillbook.erase(book->fillbook.begin());
    return true;
}
