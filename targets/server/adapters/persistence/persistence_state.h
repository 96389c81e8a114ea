// The persistence state: per stored object whether its row is current (saved) or stale (dirty),
// the five dirty queues that the per-frame flush drains, and the retry lists of writes that did not
// commit. The marks and queues that the database layer calls are declared in its persistence port;
// this header adds what the flush and the resets need.
//
// Threads: every queue and the block, entity, item and task states are guarded by
// `dirty_queue_mutex` (each call takes it), so a mark may come from any thread; the stockpile
// states belong to the main thread.
//
// What must stay true: an id is in a dirty queue at most once per dirty period (from its mark to the
// flush that takes it), and a retry list holds each entry once (retry_list.h).
#pragma once

#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "engine/types.h"
#include "game/economy/economic_production_event.h"
#include "game/object/ids.h"
#include "targets/server/adapters/persistence/retry_list.h"
#include "targets/server/database/persistence_port.h"

struct ObjectPersistenceState {
    bool dirty = false;
    bool saved = false;
    f64 last_persist_time = 0;  // entities: monotonic seconds of the last save
};

struct PersistenceWriteRetry {
    std::string_view operation;
    std::string_view table;
    u64 row_id = 0;
    friend bool operator==(const PersistenceWriteRetry&, const PersistenceWriteRetry&) = default;
};
struct PersistenceWriteRetryHash {
    std::size_t operator()(const PersistenceWriteRetry& retry) const noexcept;
};

// A production event as the economy accepted it, kept until its write has committed: the economy
// forgets a closed day's events a day after the close, and a write that waits longer (a database
// that refuses it, or lags) must still find what to write. `batch` carries its last write; 0 while
// none is on its way.
struct UnwrittenProductionEvent {
    EconomicProductionEvent event;
    u64 batch = 0;
};

struct PersistenceState {
    std::mutex dirty_queue_mutex;
    std::vector<task_id> dirty_task_ids;
    std::vector<stockpile_id> dirty_stockpile_ids;
    std::vector<entity_id> dirty_entity_ids;
    std::vector<item_id> dirty_item_ids;
    std::vector<block_id> dirty_block_ids;

    boost::unordered_flat_map<block_id, ObjectPersistenceState, std::hash<block_id>> blocks;
    boost::unordered_flat_map<entity_id, ObjectPersistenceState, std::hash<entity_id>> entities;
    boost::unordered_flat_map<item_id, ObjectPersistenceState, std::hash<item_id>> items;
    boost::unordered_flat_map<task_id, ObjectPersistenceState, std::hash<task_id>> tasks;
    boost::unordered_flat_map<stockpile_id, StockpilePersistenceState, std::hash<stockpile_id>> stockpiles;

    RetryList<task_id> task_delete_retries;
    RetryList<entity_id> entity_delete_retries;
    RetryList<player_id> timetable_retries;
    RetryList<u64> economy_event_retries;  // production event ids: accepted or handed back, unwritten
    RetryList<s64> economy_day_retries;    // closed game days, each written after the events it counts
    boost::unordered_flat_map<u64, UnwrittenProductionEvent> unwritten_economy_events;  // by event id
    // Closed days handed over and not known to be stored, each with the batch of its last write (0
    // while none is on its way): the economy keeps such a day's records, which its write reads.
    boost::unordered_flat_map<s64, u64> unstored_economy_days;
    bool economy_open_day_retry = false;
    RetryList<PersistenceWriteRetry, PersistenceWriteRetryHash> write_retries;
};

// The process-wide state. Hold `dirty_queue_mutex` to read it from a thread that may race a mark.
PersistenceState& persistence_state();

// Drops every state, queue and retry (start-up, the world reset, shutdown). Main thread.
void reset_persistence_state();

// The flush's takes: each returns the queue and leaves it empty, under the lock. The objects stay
// dirty until they are saved, so a mark in between does not queue them twice.
std::vector<task_id> take_dirty_task_ids();
std::vector<stockpile_id> take_dirty_stockpile_ids();
std::vector<entity_id> take_dirty_entity_ids();
std::vector<item_id> take_dirty_item_ids();
std::vector<block_id> take_dirty_block_ids();
std::vector<task_id> take_task_delete_retries();
std::vector<entity_id> take_entity_delete_retries();
std::vector<PersistenceWriteRetry> take_persistence_write_retries();

// Whether the object's state is dirty (false when it has none).
bool block_persistence_is_dirty(block_id id);
bool entity_persistence_is_dirty(entity_id id);
bool item_persistence_is_dirty(item_id id);
bool task_persistence_is_dirty(task_id id);
