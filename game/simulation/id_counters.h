// The counters that hand out the ids of new objects: entities, blocks, item stacks, tasks, players,
// stored subscriptions and craft orders. The main thread and the chunk-group threads take ids in
// the same window (a felled tree turning into logs while a request places a wall), so every
// counter is atomic and no id is ever handed out twice.
//
// Invariants: every counter is at least 1 and only grows, except the craft-order counter and count,
// which a world reset sets back; an id handed out is the counter's value before the increment, so
// the first id of each kind is 1. Counters are raised past every id met while stored rows load, so
// a new id never equals a stored one.
#pragma once

#include <atomic>

#include "engine/types.h"
#include "game/object/ids.h"

struct IdCounters {
    std::atomic<s64> next_entity_id{1};
    std::atomic<s64> next_block_id{1};
    std::atomic<s64> next_item_stack_id{1};
    std::atomic<s64> next_task_id{1};
    std::atomic<s64> next_player_id{1};
    std::atomic<s64> next_subscription_id{1};
    std::atomic<s64> next_craft_order_id{1};
    // Live craft orders: raised when one is made, lowered when one is removed.
    std::atomic<s64> craft_order_count{0};
};

// Each takes the counter's value and raises it by one, atomically. A value below 1 means a counter
// was corrupted, which stops the process rather than hand out an id that may already be stored.
player_id allocate_player_id(IdCounters& counters);
u64 allocate_subscription_id(IdCounters& counters);
entity_id allocate_entity_id(IdCounters& counters);
block_id allocate_block_id(IdCounters& counters);
item_id allocate_item_stack_id(IdCounters& counters);
task_id allocate_task_id(IdCounters& counters);
craftorder_id allocate_craft_order_id(IdCounters& counters);

// Makes sure the counter hands out nothing at or below `seen_id`: after it, the counter is at least
// seen_id + 1. Never lowers a counter, so loads on several threads may raise the same one.
void raise_id_counter_past(std::atomic<s64>& counter, u64 seen_id);

// A world reset starts the craft orders afresh: the next id 1, no live order.
void reset_craft_order_counters(IdCounters& counters);
