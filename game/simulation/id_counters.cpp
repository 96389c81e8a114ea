#include "game/simulation/id_counters.h"

#include <limits>

#include "engine/assert.h"

namespace {

u64 take(std::atomic<s64>& counter, const char* kind) {
    s64 value = counter.fetch_add(1, std::memory_order_relaxed);
    ASSERT(value > 0, "The next % id is % and not positive.", kind, value);
    return static_cast<u64>(value);
}

}  // namespace

player_id allocate_player_id(IdCounters& counters) {
    return player_id{take(counters.next_player_id, "player")};
}

u64 allocate_subscription_id(IdCounters& counters) {
    return take(counters.next_subscription_id, "subscription");
}

entity_id allocate_entity_id(IdCounters& counters) {
    return entity_id{take(counters.next_entity_id, "entity")};
}

block_id allocate_block_id(IdCounters& counters) {
    return block_id{take(counters.next_block_id, "block")};
}

item_id allocate_item_stack_id(IdCounters& counters) {
    return item_id{take(counters.next_item_stack_id, "item stack")};
}

task_id allocate_task_id(IdCounters& counters) {
    return task_id{take(counters.next_task_id, "task")};
}

craftorder_id allocate_craft_order_id(IdCounters& counters) {
    return craftorder_id{take(counters.next_craft_order_id, "craft order")};
}

void raise_id_counter_past(std::atomic<s64>& counter, u64 seen_id) {
    ASSERT(seen_id < static_cast<u64>(std::numeric_limits<s64>::max()), "Id % leaves no id after it.", seen_id);
    s64 wanted = static_cast<s64>(seen_id) + 1;
    s64 current = counter.load(std::memory_order_relaxed);
    while (current < wanted && !counter.compare_exchange_weak(current, wanted, std::memory_order_relaxed)) {
    }
}

void reset_craft_order_counters(IdCounters& counters) {
    counters.next_craft_order_id.store(1, std::memory_order_relaxed);
    counters.craft_order_count.store(0, std::memory_order_relaxed);
}
