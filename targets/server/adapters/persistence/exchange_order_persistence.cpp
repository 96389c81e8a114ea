#include "targets/server/adapters/persistence/exchange_order_persistence.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "engine/log.h"
#include "game/block/block_lookups.h"
#include "game/economy/economy_projections.h"
#include "game/economy/economy_runtime.h"
#include "game/exchange/exchange.h"
#include "game/exchange/order_book.h"
#include "game/exchange/order_cancellation.h"
#include "game/world/tilemap.h"
#include "targets/server/adapters/persistence/persistence_state.h"
#include "targets/server/database/db_connection.h"
#include "targets/server/database/db_order_rows.h"
#include "targets/server/database/db_transaction_rows.h"

namespace {

struct OrderKey {
    u64 exchange = 0;
    bool bid = false;
    u64 id = 0;
    friend bool operator==(const OrderKey&, const OrderKey&) = default;
};
struct OrderKeyHash {
    std::size_t operator()(const OrderKey& key) const noexcept {
        return std::hash<u64>{}(key.exchange * 0x9E3779B97F4A7C15ull ^ (key.id * 2 + (key.bid ? 1 : 0)));
    }
};

struct OrderPersistence {
    bool stored = false;  // a create has been queued (or the order came from a stored row)
    bool create = false;
    bool update = false;
    bool destroy = false;
    // The writes sent since the last settle, and the batch of the last of them until it is answered
    // (batches are answered in order, so by then every one of them is).
    u64 batch = 0;
    bool sent_create = false;
    bool sent_update = false;
};

struct SentTransaction {
    block_id exchange{};
    Transaction transaction{};
    u64 batch = 0;  // 0 while unsent
};

boost::unordered_flat_map<OrderKey, OrderPersistence, OrderKeyHash> orders;
std::vector<SentTransaction> transactions;

const Order* find_order(Exchange* exchange, const OrderKey& key) {
    if (key.bid) return get_bid_order(exchange, bid_order_id{key.id});
    return get_ask_order(exchange, ask_order_id{key.id});
}

std::string_view table_of(bool bid) {
    return bid ? "bid_orders" : "ask_orders";
}

bool take_write_retry(std::string_view operation, std::string_view table, u64 id) {
    PersistenceState& state = persistence_state();
    std::lock_guard<std::mutex> lock(state.dirty_queue_mutex);
    return state.write_retries.take({operation, table, id});
}

// The writes sent once their batches have been answered: each one handed back is pending again. A
// create handed back is sent again whole, with the volume memory holds, whatever became of the
// updates sent after it.
void settle_order(const Db_Connection& connection, const OrderKey& key, OrderPersistence& state) {
    if (state.batch == 0 || connection.resolved_batch < state.batch) return;
    const std::string_view table = table_of(key.bid);
    const bool create_back = state.sent_create && take_write_retry("create", table, key.id);
    const bool update_back = state.sent_update && take_write_retry("update", table, key.id);
    state.batch = 0;
    state.sent_create = state.sent_update = false;
    if (create_back) {
        state.stored = false;
        state.create = true;
    } else if (update_back) {
        state.update = true;
    }
}

bool send_create(Db_Connection& connection, Exchange* exchange, const OrderKey& key, const Order& order) {
    if (key.bid) {
        return db_create_bid_order(connection, order.owner_id, exchange->id, order.item_type, order.price, order.volume,
                                   bid_order_id{key.id})
            .status.ok;
    }
    return db_create_ask_order(connection, order.owner_id, exchange->id, order.item_type, order.price, order.volume,
                               ask_order_id{key.id})
        .status.ok;
}

bool send_update(Db_Connection& connection, const OrderKey& key, s64 volume) {
    if (key.bid) return db_update_bid_order_volume(connection, bid_order_id{key.id}, volume).ok;
    return db_update_ask_order_volume(connection, ask_order_id{key.id}, volume).ok;
}

bool send_delete(Db_Connection& connection, const OrderKey& key) {
    if (key.bid) return db_delete_bid_order(connection, bid_order_id{key.id}).ok;
    return db_delete_ask_order(connection, ask_order_id{key.id}).ok;
}

void free_order(const OrderKey& key) {
    remove_projected_exchange_order(get_exchange_globally_raw(block_id{key.exchange}),
                                    key.bid ? ORDER_TYPE::BIDORDER : ORDER_TYPE::ASKORDER, key.id);
}

const Transaction* find_transaction(Exchange* exchange, transaction_id id) {
    OrderBook* books[] = {&exchange->books.berry,     &exchange->books.ironoreitem, &exchange->books.itembed,
                          &exchange->books.itemwheat, &exchange->books.log,         &exchange->books.rawmeat,
                          &exchange->books.bread,     &exchange->books.flour};
    // A new fill stands at the end of its book's list.
    for (OrderBook* book : books) {
        for (auto it = book->fillbook.rbegin(); it != book->fillbook.rend(); ++it) {
            if (it->id == id) return &*it;
        }
    }
    return nullptr;
}

std::vector<PersistenceWriteRetry> take_order_delete_retries() {
    PersistenceState& state = persistence_state();
    std::lock_guard<std::mutex> lock(state.dirty_queue_mutex);
    return state.write_retries.take_if([](const PersistenceWriteRetry& retry) {
        return retry.operation == "delete" && (retry.table == "bid_orders" || retry.table == "ask_orders");
    });
}

void count_sent(ExchangeFlushCounts& counts, bool bid) {
    if (bid) {
        ++counts.bids;
    } else {
        ++counts.asks;
    }
}

// A delete handed back names an order that is freed already: its id is all it needs.
void send_order_delete_retries(Db_Connection& connection, ExchangeFlushCounts& counts) {
    for (const PersistenceWriteRetry& retry : take_order_delete_retries()) {
        const bool bid = retry.table == "bid_orders";
        if (bid ? db_delete_bid_order(connection, bid_order_id{retry.row_id}).ok
                : db_delete_ask_order(connection, ask_order_id{retry.row_id}).ok) {
            count_sent(counts, bid);
        } else {
            queue_persistence_write_retry(retry.operation, retry.table, retry.row_id);
        }
    }
}

// The creates and updates of the orders that still stand; the keys of those to delete are
// returned, to go after the fills that name them.
std::vector<OrderKey> send_order_writes(Db_Connection& connection, ExchangeFlushCounts& counts) {
    std::vector<OrderKey> deletes;
    for (auto& [key, state] : orders) {
        settle_order(connection, key, state);
        if (state.destroy) {
            deletes.push_back(key);
            continue;
        }
        Exchange* exchange = get_exchange_globally_raw(block_id{key.exchange});
        const Order* order = exchange != nullptr ? find_order(exchange, key) : nullptr;
        if (order == nullptr) continue;
        if (state.create) {
            if (!send_create(connection, exchange, key, *order)) continue;
            state.create = state.update = false;
            state.stored = true;
            state.sent_create = true;
        } else if (state.update) {
            if (!send_update(connection, key, order->volume)) continue;
            state.update = false;
            state.sent_update = true;
        } else {
            continue;
        }
        state.batch = connection.last_write_batch;
        count_sent(counts, key.bid);
    }
    return deletes;
}

// Fills after the orders they name; each copy stays until its batch is answered.
void send_transactions(Db_Connection& connection, ExchangeFlushCounts& counts) {
    std::vector<SentTransaction> kept;
    for (SentTransaction& sent : transactions) {
        if (sent.batch != 0 && connection.resolved_batch >= sent.batch) {
            if (!take_write_retry("create", "transactions", sent.transaction.id.value)) continue;
            sent.batch = 0;
        }
        if (sent.batch == 0) {
            const Transaction& t = sent.transaction;
            if (db_create_transaction(connection, t.price, t.volume, sent.exchange, t.item_type, t.buyer_id,
                                      t.seller_id, t.game_created, t.id)
                    .status.ok) {
                ++counts.transactions;
                // Run blocking (no pipeline), it has committed already.
                if (!connection.pipeline_active) continue;
                sent.batch = connection.last_write_batch;
            }
        }
        kept.push_back(sent);
    }
    transactions.swap(kept);
}

// Deletes last; the order is freed once its delete is queued (a retry needs only its id).
void send_order_deletes(Db_Connection& connection, const std::vector<OrderKey>& deletes, ExchangeFlushCounts& counts) {
    for (const OrderKey& key : deletes) {
        OrderPersistence& state = orders[key];
        if (state.batch != 0) continue;  // a create or update of it is still unanswered
        if (!send_delete(connection, key)) continue;
        count_sent(counts, key.bid);
        free_order(key);
        orders.erase(key);
    }
}

}  // namespace

void project_server_exchange_order_change(const CommittedWorldChange& change) {
    const bool bid = change.kind == CommittedWorldObjectKind::EXCHANGE_BID_ORDER;
    const OrderKey key{change.scope_id, bid, change.id};
    Exchange* exchange = get_exchange_globally_raw(block_id{change.scope_id});
    const bool connected = db_main_connected();
    if (change.operation == CommittedWorldOperation::DESTROY) {
        economy_remove_quote(block_id{change.scope_id}, change.id, bid);
        auto found = orders.find(key);
        // An order the database never saw needs no delete: it is freed at once.
        const bool never_stored = found != orders.end() && !found->second.stored;
        if (!connected || never_stored) {
            if (found != orders.end()) orders.erase(found);
            free_order(key);
            return;
        }
        // No state: the order came from a stored row.
        OrderPersistence& state = orders[key];
        state.stored = true;
        state.destroy = true;
        return;
    }
    const Order* order = exchange != nullptr ? find_order(exchange, key) : nullptr;
    if (order == nullptr) return;
    economy_project_quote(
        {block_id{change.scope_id}, change.id, order->owner_id, order->item_type, order->price, order->volume, bid});
    if (!connected) return;
    auto [found, added] = orders.try_emplace(key);
    if (added) {
        found->second.stored = change.operation != CommittedWorldOperation::CREATE;
        found->second.create = !found->second.stored;
    }
    if (found->second.stored) found->second.update = true;
}

void project_server_exchange_transaction_change(const CommittedWorldChange& change) {
    Exchange* exchange = get_exchange_globally_raw(block_id{change.scope_id});
    const Transaction* transaction =
        exchange != nullptr ? find_transaction(exchange, transaction_id{change.id}) : nullptr;
    if (transaction == nullptr) {
        log_warning(DATABASE, "exchange change projection skipped missing exchange=% kind=% id=%", change.scope_id,
                    change.kind, change.id);
        return;
    }
    economy_project_transaction(exchange->id, *transaction);
    if (db_main_connected()) transactions.push_back({exchange->id, *transaction, 0});
}

ExchangeFlushCounts db_flush_exchange() {
    ExchangeFlushCounts counts;
    Db_Connection& connection = db_main_connection();
    if (!db_connected(connection)) return counts;
    send_order_delete_retries(connection, counts);
    const std::vector<OrderKey> deletes = send_order_writes(connection, counts);
    send_transactions(connection, counts);
    send_order_deletes(connection, deletes, counts);
    // Orders with nothing pending and nothing unanswered need no state.
    boost::unordered::erase_if(orders, [](const auto& entry) {
        const OrderPersistence& state = entry.second;
        return !state.create && !state.update && !state.destroy && state.batch == 0;
    });
    return counts;
}

s64 exchange_persistence_unsaved_count() {
    const Db_Connection& connection = db_main_connection();
    s64 count = 0;
    for (const auto& [key, state] : orders) {
        if (state.create || state.update || state.destroy || connection.resolved_batch < state.batch) ++count;
    }
    for (const SentTransaction& sent : transactions) {
        if (sent.batch == 0 || connection.resolved_batch < sent.batch) ++count;
    }
    return count;
}

void reset_exchange_order_persistence() {
    orders.clear();
    transactions.clear();
}
