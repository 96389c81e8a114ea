// Exchange: the block kind where any player deposits, withdraws and trades goods. It holds the
// resting orders of both sides and the slots of the players' assets; all of it is runtime state,
// rebuilt from stored rows when the exchange's chunk is hydrated, so an exchange is replicated and
// written to its template file as a plain block. Main thread only.
//
// Each order is its own allocation, owned by its table, so the price levels can link orders by
// address. An exchange therefore moves but is never copied.
#pragma once

#include <functional>
#include <memory>

#include <boost/unordered/unordered_flat_map.hpp>

#include "game/block/block.h"
#include "game/exchange/ask_order.h"
#include "game/exchange/bid_order.h"
#include "game/exchange/exchange_asset_index.h"
#include "game/exchange/order_book.h"
#include "game/item/item_slot.h"

using ExchangeBidOrders = boost::unordered_flat_map<bid_order_id, std::unique_ptr<BidOrder>, std::hash<bid_order_id>>;
using ExchangeAskOrders = boost::unordered_flat_map<ask_order_id, std::unique_ptr<AskOrder>, std::hash<ask_order_id>>;

struct Exchange : Block {
    ExchangeBidOrders bid_orders;
    ExchangeAskOrders ask_orders;
    ItemSlotStorage item_slots;  // the players' assets; every slot's owner is this exchange, at its tile
    OrderBookSet books;          // one book per tradeable kind
    // The ledger's index of `item_slots`: a cache, rebuilt from the slots whenever they changed
    // behind the ledger, so the counting operations may refresh it on a const exchange. Runtime
    // only; it never reaches JSON, the wire or a row.
    mutable ExchangeAssetIndex asset_index;
    // How many orders each player keeps resting here, in a table and not removed, kept as orders
    // enter and leave their books, so that the check of a player's share reads one entry rather
    // than every order of the exchange. Runtime only, like the tables.
    boost::unordered_flat_map<player_id, s64, std::hash<player_id>> resting_by_owner;

    Exchange() : Block(BLOCK_TYPE::EXCHANGE) {}
};
constexpr auto describe(Tag<Exchange>) {
    return record("Exchange", base<Block>("block"),
                  member("bid_orders", &Exchange::bid_orders, NoNetworking, JsonIgnore),
                  member("ask_orders", &Exchange::ask_orders, NoNetworking, JsonIgnore),
                  member("item_slots", &Exchange::item_slots, NoNetworking, JsonIgnore),
                  member("books", &Exchange::books, NoNetworking, JsonIgnore));
}

// The order tables never reach JSON or the wire: their type information is opaque.
void custom_type_info(Tag<ExchangeBidOrders>, TypeInfo& info);
void custom_type_info(Tag<ExchangeAskOrders>, TypeInfo& info);
