// Stockpile hauling: once a frame every loose log stack becomes a StockpileHaulTask for the owner of
// the elf worker standing nearest to it, aimed at the first free tile of that player's nearest
// stockpile with room. The stack and the slot are reserved at once, so no stack is scheduled twice.
//
// Threads: the main thread in the integrate phase, while the group threads wait at their barrier.
#pragma once

#include <cstddef>

#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/object/ids.h"

struct Player;
struct ItemStack;
struct Stockpile;
struct StockpileHaulTask;
struct TaskManager;

// A stack whose haul ended without delivering is not offered again for this long.
inline constexpr f64 stockpile_haul_retry_delay_s = 10.0;

// One pass; the number of haul tasks created.
s64 schedule_stockpile_hauling();
// Reserves the stack and the stockpile slot on the tile, queues the task, publishes and wakes the
// player's idle elf workers; null, nothing changed, when a check fails.
StockpileHaulTask* schedule_stockpile_haul_transaction(Player* player, ItemStack* stack, Stockpile* stockpile,
                                                       world_tile tile);
// Creates and queues the task without recording a change; null when refused.
StockpileHaulTask* stockpile_add_haul_task_unpublished(TaskManager* manager, item_id stack, stockpile_id stockpile,
                                                       world_tile tile, player_id owner);
// Undoes the previous call without recording a change.
bool stockpile_remove_haul_task_unpublished(TaskManager* manager, StockpileHaulTask* task);
// Raises the stack's revision and records its ITEM UPDATE; false for none.
bool stockpile_publish_item_update(ItemStack* stack);
// Records the task's TASK_TREE CREATE at revision 1; false for none.
bool stockpile_publish_haul_task_create(StockpileHaulTask* task);

// A haul that ends without delivering: its reserved slot on the tile is freed (and the stockpile
// published) and the stack is not offered again for `stockpile_haul_retry_delay_s`. Called by the
// task's release when it fails or is cancelled; nothing for an unknown stockpile or a slot that is
// not RESERVED.
void stockpile_haul_ended_without_delivery(stockpile_id stockpile, world_tile tile, item_id stack, f64 now);
// Whether the stack still waits out a failed haul at `now` (simulation seconds).
bool stockpile_haul_retry_pending(item_id stack, f64 now);
// How many stacks the wait table holds, waited out or not: what its memory follows. Each pass
// forgets the waited-out ones once every `stockpile_haul_retry_delay_s`.
std::size_t stockpile_haul_retries_held();
// Forgets every waiting stack (the world reset).
void reset_stockpile_haul_retries();
