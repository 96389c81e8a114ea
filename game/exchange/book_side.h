// BookSide: what tells the bid side of an order book from the ask side, so that resting, unlinking,
// matching and cancelling are written once for both. Include only in the exchange's source files:
// it is all templates. Main thread only, like the books.
#pragma once

#include <limits>

#include "engine/assert.h"
#include "game/exchange/exchange.h"
#include "game/exchange/order_book.h"
#include "game/exchange/order_ids.h"

template <class O>
struct BookSide;

template <>
struct BookSide<BidOrder> {
    using Level = BidLimitLevel;
    using Id = bid_order_id;
    using Opposite = AskOrder;
    static constexpr ORDER_TYPE kind = ORDER_TYPE::BIDORDER;
    static constexpr const char* name = "bid";

    static Heap<Level>& heap(OrderBook& book) { return book.bidbook; }
    static const Heap<Level>& heap(const OrderBook& book) { return book.bidbook; }
    static BidLevelTable& levels(OrderBook& book) { return book.bid_levels; }
    static ExchangeBidOrders& table(Exchange& exchange) { return exchange.bid_orders; }
    static Id allocate_id() { return allocate_bid_order_id(); }
    static void remember_id(Id id) { remember_bid_order_id(id); }
    // A bid holds its limit price for every open unit, in gold.
    static ITEM_TYPE reserve_kind(ITEM_TYPE) { return ITEM_TYPE::GOLD; }
    static s64 reserve_amount(s64 price, s64 volume) { return price * volume; }
    static bool reserve_fits(s64 price, s64 volume) { return std::numeric_limits<s64>::max() / volume >= price; }
};

template <>
struct BookSide<AskOrder> {
    using Level = AskLimitLevel;
    using Id = ask_order_id;
    using Opposite = BidOrder;
    static constexpr ORDER_TYPE kind = ORDER_TYPE::ASKORDER;
    static constexpr const char* name = "ask";

    static Heap<Level>& heap(OrderBook& book) { return book.askbook; }
    static const Heap<Level>& heap(const OrderBook& book) { return book.askbook; }
    static AskLevelTable& levels(OrderBook& book) { return book.ask_levels; }
    static ExchangeAskOrders& table(Exchange& exchange) { return exchange.ask_orders; }
    static Id allocate_id() { return allocate_ask_order_id(); }
    static void remember_id(Id id) { remember_ask_order_id(id); }
    // An ask holds its open units.
    static ITEM_TYPE reserve_kind(ITEM_TYPE item_type) { return item_type; }
    static s64 reserve_amount(s64, s64 volume) { return volume; }
    static bool reserve_fits(s64, s64) { return true; }
};

// An order entered its exchange's table to rest, or left its book (marked removed): the count of
// the owner's resting orders follows.
inline void note_order_resting(Exchange& exchange, player_id owner) {
    ++exchange.resting_by_owner[owner];
}
inline void note_order_left(Exchange& exchange, player_id owner) {
    auto found = exchange.resting_by_owner.find(owner);
    ASSERT(found != exchange.resting_by_owner.end() && found->second > 0,
           "exchange % loses a resting order of player % it did not count", exchange.id.value, owner.value);
    if (--found->second == 0) exchange.resting_by_owner.erase(found);
}

// The order under the id in the exchange's table, removed ones included; null when none.
template <class O>
O* find_order(Exchange* exchange, typename BookSide<O>::Id id) {
    if (exchange == nullptr) return nullptr;
    auto& table = BookSide<O>::table(*exchange);
    auto found = table.find(id);
    return found == table.end() ? nullptr : found->second.get();
}

template <class O>
typename BookSide<O>::Level* find_level(OrderBook& book, s64 price) {
    auto& levels = BookSide<O>::levels(book);
    auto found = levels.find(price);
    return found == levels.end() ? nullptr : found->second.get();
}

// Whether `volume` more units at `price` keep the level's sum within s64.
template <class O>
bool level_can_take(OrderBook& book, s64 price, s64 volume) {
    const auto* level = find_level<O>(book, price);
    return level == nullptr || level->volume <= std::numeric_limits<s64>::max() - volume;
}

template <class O>
O* best_order(const OrderBook& book) {
    auto* level = heap_peek(BookSide<O>::heap(book));
    if (level == nullptr) return nullptr;
    ASSERT(level->head != nullptr, "The best % level at price % holds no order.", BookSide<O>::name, level->price);
    return level->head;
}

// Links the order behind the newest order of its price, opening the level (and putting it into
// the heap) when the price has none. The order must not be linked yet, have a volume of at least 1
// and a volume that the level's sum can take (`level_can_take`).
template <class O>
void rest_order(OrderBook& book, O& order) {
    using Level = typename BookSide<O>::Level;
    ASSERT(order.limitlevel == nullptr && order.volume >= 1, "The % order % cannot rest: it is linked or empty.",
           BookSide<O>::name, order.id.value);
    auto& slot = BookSide<O>::levels(book)[order.price];
    if (!slot) {
        slot = std::make_unique<Level>(Level{.price = order.price, .volume = 0});
        const bool inserted = heap_insert(BookSide<O>::heap(book), slot.get());
        ASSERT(inserted, "A new % level at price % was already in its heap.", BookSide<O>::name, order.price);
    }
    Level* level = slot.get();
    ASSERT(level->volume <= std::numeric_limits<s64>::max() - order.volume, "The % level at price % would overflow.",
           BookSide<O>::name, order.price);
    level->volume += order.volume;
    order.limitlevel = level;
    order.next = nullptr;
    order.previous = level->tail;
    if (level->tail != nullptr) {
        level->tail->next = &order;
    } else {
        ASSERT(level->head == nullptr, "The % level at price % has a head but no tail.", BookSide<O>::name,
               order.price);
        level->head = &order;
    }
    level->tail = &order;
}

template <class O>
void unlink_order(OrderBook& book, O& order) {
    auto* level = order.limitlevel;
    ASSERT(level != nullptr, "The % order % rests in no level.", BookSide<O>::name, order.id.value);
    level->volume -= order.volume;
    if (order.previous != nullptr) {
        order.previous->next = order.next;
    } else {
        level->head = order.next;
    }
    if (order.next != nullptr) {
        order.next->previous = order.previous;
    } else {
        level->tail = order.previous;
    }
    order.limitlevel = nullptr;
    order.previous = nullptr;
    order.next = nullptr;
    if (level->head != nullptr) return;
    const s64 price = level->price;
    const bool removed = heap_remove(BookSide<O>::heap(book), level);
    ASSERT(removed, "The emptied % level at price % was not in its heap.", BookSide<O>::name, price);
    BookSide<O>::levels(book).erase(price);
}
