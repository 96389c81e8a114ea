#include "game/exchange/order_ids.h"

#include <atomic>

#include "engine/assert.h"
#include "game/simulation/id_counters.h"

namespace {

std::atomic<s64> next_bid_order_id{1};
std::atomic<s64> next_ask_order_id{1};
std::atomic<s64> next_transaction_id{1};

u64 take(std::atomic<s64>& counter, const char* kind) {
    const s64 value = counter.fetch_add(1, std::memory_order_relaxed);
    ASSERT(value > 0, "The next % id is % and not positive.", kind, value);
    return static_cast<u64>(value);
}

}  // namespace

bid_order_id allocate_bid_order_id() {
    return bid_order_id{take(next_bid_order_id, "bid order")};
}
ask_order_id allocate_ask_order_id() {
    return ask_order_id{take(next_ask_order_id, "ask order")};
}
transaction_id allocate_transaction_id() {
    return transaction_id{take(next_transaction_id, "transaction")};
}

void remember_bid_order_id(bid_order_id seen) {
    raise_id_counter_past(next_bid_order_id, seen.value);
}
void remember_ask_order_id(ask_order_id seen) {
    raise_id_counter_past(next_ask_order_id, seen.value);
}
void remember_transaction_id(transaction_id seen) {
    raise_id_counter_past(next_transaction_id, seen.value);
}

void reset_exchange_id_counters() {
    next_bid_order_id.store(1, std::memory_order_relaxed);
    next_ask_order_id.store(1, std::memory_order_relaxed);
    next_transaction_id.store(1, std::memory_order_relaxed);
}
