// The persistence port: the dirty marks and retry queues of the persistence adapters that the
// database layer calls (declared here, defined in adapters/persistence/persistence_state.cpp). A mark
// makes the next per-frame flush write the object's row from what memory holds then; a retry list
// is worked through by its pass every frame. Each call takes the dirty-queue lock itself, so any
// thread may mark; the stockpile states are the main thread's.
#pragma once

#include <string_view>

#include "engine/types.h"
#include "game/object/ids.h"

struct Block;
struct Entity;
struct ItemStack;
struct Stockpile;
struct Task;

// Unless already dirty, the object's persistence state becomes dirty and its id joins its dirty
// queue; nothing for null.
void block_mark_persist_dirty(const Block* block);
void entity_mark_persist_dirty(const Entity* entity);
void item_mark_persist_dirty(const ItemStack* stack);
void task_mark_db_dirty(const Task* task);

// The object's stored copy is current: saved and not dirty (an entity also notes the time).
void block_persistence_mark_saved(const Block& block);
void item_persistence_mark_saved(const ItemStack& stack);
void entity_persistence_mark_saved(const Entity& entity);
void task_persistence_mark_saved(const Task& task);
void remove_task_persistence_state(task_id id);

struct StockpilePersistenceState {
    bool dirty = false;
    bool saved = false;
};
// The state of the id, added as {false, false} when absent and `create` is set; null for id 0 or an
// absent state. The pointer is valid until the next state is added. Main thread.
StockpilePersistenceState* stockpile_persistence_state(stockpile_id id, bool create);
bool stockpile_persistence_is_dirty(const Stockpile* stockpile);
void stockpile_persistence_mark_saved(const Stockpile* stockpile);
// Appends the id to the stockpile dirty queue under the lock (stockpile_mark_db_dirty has set the flag).
void queue_dirty_stockpile_id(stockpile_id id);

// Retry lists; each id at most once, 0 ignored (but player 0, the world's own account, whose
// timetable is stored like every account's).
void queue_task_persistence_delete_retry(task_id id);
void queue_entity_persistence_delete_retry(entity_id id);
void queue_player_timetable_persistence_retry(player_id id);
// "economic_production_events"/"economic_production_lines": a production event id;
// "daily_item_prices", "daily_economy", "daily_player_wealth", "daily_player_wealth_items": a game day;
// "economy_state": the open-day flag; any other table: nothing.
void queue_economy_persistence_retry(std::string_view table, u64 row_id);
// Every other write that did not commit (slots, stack, block and stockpile deletes, tombstones, orders,
// transactions, contracts, users, claims, the camera, the bundle flag, the clock), by the pipeline's
// name of it; its pass writes what memory holds now, and a delete or tombstone is sent again.
// `operation` and `table` are the writers' constant texts.
void queue_persistence_write_retry(std::string_view operation, std::string_view table, u64 row_id);
