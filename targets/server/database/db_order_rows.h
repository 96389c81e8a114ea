// Exchange order rows: every limit order resting in an exchange is one row, bids in `bid_orders`,
// asks in `ask_orders`; the frame flush creates a row for a new order, rewrites the volume of a
// partly filled one and deletes the row of a removed one. From start-up on the main connection
// also keeps a copy of every stored order of every exchange (the order caches), so that hydrating
// a chunk with an exchange needs no query, and the economy load projects the resting orders from
// them. The two sides are twins: every operation exists once per side.
//
// Main thread, on the main connection; the caches have no lock. The caches mirror what the server
// has sent: a create, volume update or delete changes them once its statement is queued (or, when
// blocking, has succeeded), committed or not. A create of an order the cache holds already (a
// retried create) replaces its record, so an order is cached at most once.
//
// A pipelined write of a rolled-back batch goes to the write retry list under its own name
// ("create", "update" or "delete" and the table, with the order id), whose pass writes it again
// from what the exchange holds then.
#pragma once

#include <span>
#include <vector>

#include "game/exchange/ask_order.h"
#include "game/exchange/bid_order.h"
#include "game/object/ids.h"
#include "game/object/object.h"
#include "targets/server/database/db_status.h"

struct Db_Connection;

// One stored order and the exchange it rests in.
struct Cached_Bid_Order {
    block_id exchange_id{};
    BidOrder order{};
};
struct Cached_Ask_Order {
    block_id exchange_id{};
    AskOrder order{};
};

struct Db_Created_Bid_Order {
    Db_Status status;
    bid_order_id id{};  // 0 when a blocking create failed
};
struct Db_Created_Ask_Order {
    Db_Status status;
    ask_order_id id{};
};

// Id 0 takes the next id from the side's counter first. While the pipeline is active and no frame
// flush runs nothing is sent, cached or logged (ok, with the id): rows are created inside the
// flush only. The cache record carries the wall-clock time of this call.
Db_Created_Bid_Order db_create_bid_order(Db_Connection& connection, player_id owner, block_id exchange,
                                         ITEM_TYPE item_type, s64 price, s64 volume, bid_order_id id);
Db_Created_Ask_Order db_create_ask_order(Db_Connection& connection, player_id owner, block_id exchange,
                                         ITEM_TYPE item_type, s64 price, s64 volume, ask_order_id id);
// Queued whenever the pipeline is active (no deferral).
Db_Status db_update_bid_order_volume(Db_Connection& connection, bid_order_id id, s64 volume);
Db_Status db_update_ask_order_volume(Db_Connection& connection, ask_order_id id, s64 volume);
Db_Status db_delete_bid_order(Db_Connection& connection, bid_order_id id);
Db_Status db_delete_ask_order(Db_Connection& connection, ask_order_id id);

struct Db_Bid_Orders {
    Db_Status status;
    std::vector<BidOrder> orders;  // ascending id: the market restore rests them in this order
};
struct Db_Ask_Orders {
    Db_Status status;
    std::vector<AskOrder> orders;
};
// The exchange's orders in id order, so that time priority survives a restart: from the cache when
// it is loaded ("cache=hit"), else by a blocking query ("cache=miss"). A restored order's time is
// zero; a row that cannot be restored is skipped with a warning and left in the table.
Db_Bid_Orders db_read_bid_orders(Db_Connection& connection, block_id exchange);
Db_Ask_Orders db_read_ask_orders(Db_Connection& connection, block_id exchange);

struct Db_Bid_Order_Cache_Rows {
    Db_Status status;
    std::vector<Cached_Bid_Order> rows;  // ascending id
};
struct Db_Ask_Order_Cache_Rows {
    Db_Status status;
    std::vector<Cached_Ask_Order> rows;
};
// Every stored order, blocking; the caller installs the rows as the cache.
Db_Bid_Order_Cache_Rows db_read_bid_order_cache(Db_Connection& connection);
Db_Ask_Order_Cache_Rows db_read_ask_order_cache(Db_Connection& connection);

// The main connection's caches. They are consulted and changed by the writers and readers above
// only while db_startup_caches_loaded() holds.
std::span<const Cached_Bid_Order> db_bid_order_cache();
std::span<const Cached_Ask_Order> db_ask_order_cache();
// Replaces a side's cache (an order id met twice keeps its first record).
void db_set_bid_order_cache(std::vector<Cached_Bid_Order> rows);
void db_set_ask_order_cache(std::vector<Cached_Ask_Order> rows);
// Empties both caches and gives their memory back.
void db_clear_order_caches();
