// OrderBook: the resting bids and asks of one tradeable item kind at one exchange, grouped into
// price levels, and the list of its fills; OrderBookSet: an exchange's eight books, one per
// tradeable kind. Books are runtime state, rebuilt from stored orders and transactions when the
// exchange's chunk is hydrated; they never reach JSON or the wire. Main thread only.
//
// What must stay true:
// - per side there is at most one level per price; a level is in its side's price table exactly
//   while it stands in its side's heap, and it holds at least one order (see limit_level.h);
// - within a level, orders are in arrival order; price first, then arrival, decides which resting
//   order trades next;
// - after every placement the book is not crossed: every resting bid price is below every resting
//   ask price.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "engine/types.h"
#include "game/exchange/ask_order.h"
#include "game/exchange/bid_order.h"
#include "game/exchange/level_heap.h"
#include "game/exchange/transaction.h"
#include "game/object/ids.h"
#include "game/object/object.h"

struct Exchange;
struct TypeInfo;

// A side's levels by price. It owns them, so a new order finds its level without a scan and a
// level's address stays put while the table grows.
using BidLevelTable = boost::unordered_flat_map<s64, std::unique_ptr<BidLimitLevel>>;
using AskLevelTable = boost::unordered_flat_map<s64, std::unique_ptr<AskLimitLevel>>;

struct OrderBook {
    ITEM_TYPE item_type = ITEM_TYPE::NONE;
    Heap<BidLimitLevel> bidbook;        // highest price on top
    Heap<AskLimitLevel> askbook;        // lowest price on top
    std::vector<Transaction> fillbook;  // the newest fills, oldest first (see order_book_fills_kept)
    BidLevelTable bid_levels;
    AskLevelTable ask_levels;

    OrderBook() = default;
    explicit OrderBook(ITEM_TYPE kind) : item_type(kind) {}
};

struct OrderBookSet {
    OrderBook berry{ITEM_TYPE::BERRY};
    OrderBook ironoreitem{ITEM_TYPE::IRONOREITEM};
    OrderBook itembed{ITEM_TYPE::ITEMBED};
    OrderBook itemwheat{ITEM_TYPE::ITEMWHEAT};
    OrderBook log{ITEM_TYPE::LOG};
    OrderBook rawmeat{ITEM_TYPE::RAWMEAT};
    OrderBook bread{ITEM_TYPE::BREAD};
    OrderBook flour{ITEM_TYPE::FLOUR};
};

// The fills a book keeps once the frame that made them has been consumed: the newest, as many as a
// transactions answer shows of a book. Older fills live in the database alone; the frame's own are
// looked up by id by its consumers, so they stay until then however many there are.
inline constexpr std::size_t order_book_fills_kept = 16;

// Lets go of all but the newest `order_book_fills_kept` fills of every book.
void forget_old_fills(OrderBookSet& books);

// The books hold links between live records: their type information is opaque.
void custom_type_info(Tag<OrderBookSet>, TypeInfo& info);

// The book of a tradeable kind; null for NONE, GOLD, AXE, PICKAXE and any value past FLOUR.
OrderBook* orderbook_for_item_type(OrderBookSet* books, ITEM_TYPE item_type);
// The same on an exchange's books; null for a null exchange.
OrderBook* get_orderbook(Exchange* exchange, ITEM_TYPE item_type);

// The oldest order of the best level of a side; null when the side is empty.
BidOrder* get_best_bid(const OrderBook& book);
AskOrder* get_best_ask(const OrderBook& book);

// The order under the id in the exchange's table, removed orders included (callers test
// `removed`); null for a null exchange or an id not in the table.
BidOrder* get_bid_order(Exchange* exchange, bid_order_id id);
AskOrder* get_ask_order(Exchange* exchange, ask_order_id id);

// The level of the price on the side; null when the side has none.
BidLimitLevel* find_bid_level(OrderBook& book, s64 price);
AskLimitLevel* find_ask_level(OrderBook& book, s64 price);

// Unlinks a resting order from its level, lowering the level's volume by the order's, and frees the
// level (out of the heap, wherever it stands) when it was its last order. The order keeps its
// volume and is not marked removed; its links are cleared.
void unlink_bid_order(OrderBook& book, BidOrder& order);
void unlink_ask_order(OrderBook& book, AskOrder& order);

// Frees every level of every book and empties the fill lists. Orders are not touched: the
// exchange's tables own them.
void reset_order_book_set(OrderBookSet& books);
// Whether every book has no level on either side and no fill.
bool order_book_set_is_empty(const OrderBookSet& books);

// ASKORDER "AskOrder", BIDORDER "BidOrder", any other value the empty text.
std::string_view order_type_name(ORDER_TYPE value);
// 0 ASKORDER, 1 BIDORDER, any other index NONE.
ORDER_TYPE order_type_from_index(s64 index);
