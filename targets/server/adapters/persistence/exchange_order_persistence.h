// The exchange order and transaction projections: what a committed change of a resting order or a
// fill does to the economy's quotes and trades and to the stored rows. The rows are written by the
// frame flush (`db_flush_exchange`), in the same batch as the stacks and gold the trade moved.
//
// Threads: main thread only, while the frame's changes are consumed and in the flush.
//
// What must stay true: a removed order is freed only once its delete has been queued, or at once
// when it never had a row; a write the database handed back is sent again from memory (orders) or
// from the copy kept until its batch was answered (transactions).
#pragma once

#include "engine/types.h"
#include "game/simulation/committed_change_journal.h"

// EXCHANGE_BID_ORDER and EXCHANGE_ASK_ORDER changes (order id in `id`, exchange in `scope_id`).
void project_server_exchange_order_change(const CommittedWorldChange& change);
// EXCHANGE_TRANSACTION changes.
void project_server_exchange_transaction_change(const CommittedWorldChange& change);

struct ExchangeFlushCounts {
    s64 asks = 0;
    s64 bids = 0;
    s64 transactions = 0;
};
// Queues the order creates and volume updates, the transactions and then the order deletes.
ExchangeFlushCounts db_flush_exchange();
// Order and transaction writes not yet sent or not yet answered.
s64 exchange_persistence_unsaved_count();
void reset_exchange_order_persistence();
