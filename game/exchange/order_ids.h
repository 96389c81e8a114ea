// The three id counters of the exchanges: bid orders, ask orders and transactions, process-wide.
// Each allocation is one atomic fetch-and-add whose value before the addition is the new id, so
// any thread may take ids (the database layer draws them too, for a row whose id is still 0).
//
// Invariants: every counter is at least 1 and only grows, except at a world reset, which sets all
// three back to 1; the counters are raised past every stored id before any new one is taken.
#pragma once

#include "engine/types.h"
#include "game/object/ids.h"

bid_order_id allocate_bid_order_id();
ask_order_id allocate_ask_order_id();
transaction_id allocate_transaction_id();

// Raise the counter past an id met in a stored row; a smaller id changes nothing.
void remember_bid_order_id(bid_order_id seen);
void remember_ask_order_id(ask_order_id seen);
void remember_transaction_id(transaction_id seen);

// A world reset: the next id of each kind is 1 again.
void reset_exchange_id_counters();
