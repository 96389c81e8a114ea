#include "targets/server/adapters/persistence/persistence_state.h"

#include "engine/platform/clock.h"
#include "game/block/block.h"
#include "game/entity/entity.h"
#include "game/item/item_stack.h"
#include "game/production/stockpile.h"
#include "game/task/task.h"

std::size_t PersistenceWriteRetryHash::operator()(const PersistenceWriteRetry& retry) const noexcept {
    std::size_t hash = std::hash<std::string_view>{}(retry.table);
    hash ^= std::hash<std::string_view>{}(retry.operation) + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
    hash ^= std::hash<u64>{}(retry.row_id) + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
    return hash;
}

PersistenceState& persistence_state() {
    static PersistenceState state;
    return state;
}

namespace {

using Lock = std::lock_guard<std::mutex>;

template <class Id>
void mark_dirty(boost::unordered_flat_map<Id, ObjectPersistenceState, std::hash<Id>>& states, std::vector<Id>& queue,
                Id id) {
    ObjectPersistenceState& state = states[id];
    if (state.dirty) return;
    state.dirty = true;
    queue.push_back(id);
}

template <class Id>
void mark_saved(boost::unordered_flat_map<Id, ObjectPersistenceState, std::hash<Id>>& states, Id id, f64 now) {
    ObjectPersistenceState& state = states[id];
    state.dirty = false;
    state.saved = true;
    state.last_persist_time = now;
}

template <class Value>
std::vector<Value> take(std::vector<Value>& list) {
    PersistenceState& state = persistence_state();
    Lock lock(state.dirty_queue_mutex);
    std::vector<Value> taken;
    taken.swap(list);
    return taken;
}

template <class Value, class Hash>
std::vector<Value> take(RetryList<Value, Hash>& list) {
    PersistenceState& state = persistence_state();
    Lock lock(state.dirty_queue_mutex);
    return list.take_all();
}

template <class Id>
bool is_dirty(const boost::unordered_flat_map<Id, ObjectPersistenceState, std::hash<Id>>& states, Id id) {
    PersistenceState& state = persistence_state();
    Lock lock(state.dirty_queue_mutex);
    auto found = states.find(id);
    return found != states.end() && found->second.dirty;
}

}  // namespace

void reset_persistence_state() {
    PersistenceState& state = persistence_state();
    Lock lock(state.dirty_queue_mutex);
    state.dirty_task_ids.clear();
    state.dirty_stockpile_ids.clear();
    state.dirty_entity_ids.clear();
    state.dirty_item_ids.clear();
    state.dirty_block_ids.clear();
    state.blocks.clear();
    state.entities.clear();
    state.items.clear();
    state.tasks.clear();
    state.stockpiles.clear();
    state.task_delete_retries.clear();
    state.entity_delete_retries.clear();
    state.timetable_retries.clear();
    state.economy_event_retries.clear();
    state.economy_day_retries.clear();
    state.unwritten_economy_events.clear();
    state.unstored_economy_days.clear();
    state.economy_open_day_retry = false;
    state.write_retries.clear();
}

void block_mark_persist_dirty(const Block* block) {
    if (block == nullptr) return;
    PersistenceState& state = persistence_state();
    Lock lock(state.dirty_queue_mutex);
    mark_dirty(state.blocks, state.dirty_block_ids, block->id);
}

void entity_mark_persist_dirty(const Entity* entity) {
    if (entity == nullptr) return;
    PersistenceState& state = persistence_state();
    Lock lock(state.dirty_queue_mutex);
    mark_dirty(state.entities, state.dirty_entity_ids, entity->id);
}

void item_mark_persist_dirty(const ItemStack* stack) {
    if (stack == nullptr) return;
    PersistenceState& state = persistence_state();
    Lock lock(state.dirty_queue_mutex);
    mark_dirty(state.items, state.dirty_item_ids, stack->id);
}

void task_mark_db_dirty(const Task* task) {
    if (task == nullptr) return;
    PersistenceState& state = persistence_state();
    Lock lock(state.dirty_queue_mutex);
    mark_dirty(state.tasks, state.dirty_task_ids, task->id);
}

void block_persistence_mark_saved(const Block& block) {
    PersistenceState& state = persistence_state();
    Lock lock(state.dirty_queue_mutex);
    mark_saved(state.blocks, block.id, 0);
}

void item_persistence_mark_saved(const ItemStack& stack) {
    PersistenceState& state = persistence_state();
    Lock lock(state.dirty_queue_mutex);
    mark_saved(state.items, stack.id, 0);
}

void entity_persistence_mark_saved(const Entity& entity) {
    f64 now = monotonic_seconds();
    PersistenceState& state = persistence_state();
    Lock lock(state.dirty_queue_mutex);
    mark_saved(state.entities, entity.id, now);
}

void task_persistence_mark_saved(const Task& task) {
    PersistenceState& state = persistence_state();
    Lock lock(state.dirty_queue_mutex);
    mark_saved(state.tasks, task.id, 0);
}

void remove_task_persistence_state(task_id id) {
    PersistenceState& state = persistence_state();
    Lock lock(state.dirty_queue_mutex);
    state.tasks.erase(id);
}

StockpilePersistenceState* stockpile_persistence_state(stockpile_id id, bool create) {
    if (!id) return nullptr;
    PersistenceState& state = persistence_state();
    auto found = state.stockpiles.find(id);
    if (found != state.stockpiles.end()) return &found->second;
    if (!create) return nullptr;
    return &state.stockpiles[id];
}

bool stockpile_persistence_is_dirty(const Stockpile* stockpile) {
    if (stockpile == nullptr) return false;
    const StockpilePersistenceState* state = stockpile_persistence_state(stockpile->id, false);
    return state != nullptr && state->dirty;
}

void stockpile_persistence_mark_saved(const Stockpile* stockpile) {
    if (stockpile == nullptr) return;
    StockpilePersistenceState* state = stockpile_persistence_state(stockpile->id, true);
    if (state == nullptr) return;
    state->dirty = false;
    state->saved = true;
}

void queue_dirty_stockpile_id(stockpile_id id) {
    PersistenceState& state = persistence_state();
    Lock lock(state.dirty_queue_mutex);
    state.dirty_stockpile_ids.push_back(id);
}

void queue_task_persistence_delete_retry(task_id id) {
    if (!id) return;
    PersistenceState& state = persistence_state();
    Lock lock(state.dirty_queue_mutex);
    state.task_delete_retries.add(id);
}

void queue_entity_persistence_delete_retry(entity_id id) {
    if (!id) return;
    PersistenceState& state = persistence_state();
    Lock lock(state.dirty_queue_mutex);
    state.entity_delete_retries.add(id);
}

void queue_player_timetable_persistence_retry(player_id id) {
    // Id 0 too: the world's own account has a stored timetable like every account.
    PersistenceState& state = persistence_state();
    Lock lock(state.dirty_queue_mutex);
    state.timetable_retries.add(id);
}

void queue_economy_persistence_retry(std::string_view table, u64 row_id) {
    PersistenceState& state = persistence_state();
    Lock lock(state.dirty_queue_mutex);
    if (table == "economic_production_events" || table == "economic_production_lines") {
        state.economy_event_retries.add(row_id);
    } else if (table == "daily_item_prices" || table == "daily_economy" || table == "daily_player_wealth" ||
               table == "daily_player_wealth_items") {
        state.economy_day_retries.add(static_cast<s64>(row_id));
    } else if (table == "economy_state") {
        state.economy_open_day_retry = true;
    }
}

void queue_persistence_write_retry(std::string_view operation, std::string_view table, u64 row_id) {
    PersistenceState& state = persistence_state();
    Lock lock(state.dirty_queue_mutex);
    state.write_retries.add(PersistenceWriteRetry{operation, table, row_id});
}

std::vector<task_id> take_dirty_task_ids() {
    return take(persistence_state().dirty_task_ids);
}
std::vector<stockpile_id> take_dirty_stockpile_ids() {
    return take(persistence_state().dirty_stockpile_ids);
}
std::vector<entity_id> take_dirty_entity_ids() {
    return take(persistence_state().dirty_entity_ids);
}
std::vector<item_id> take_dirty_item_ids() {
    return take(persistence_state().dirty_item_ids);
}
std::vector<block_id> take_dirty_block_ids() {
    return take(persistence_state().dirty_block_ids);
}
std::vector<task_id> take_task_delete_retries() {
    return take(persistence_state().task_delete_retries);
}
std::vector<entity_id> take_entity_delete_retries() {
    return take(persistence_state().entity_delete_retries);
}
std::vector<PersistenceWriteRetry> take_persistence_write_retries() {
    return take(persistence_state().write_retries);
}

bool block_persistence_is_dirty(block_id id) {
    return is_dirty(persistence_state().blocks, id);
}
bool entity_persistence_is_dirty(entity_id id) {
    return is_dirty(persistence_state().entities, id);
}
bool item_persistence_is_dirty(item_id id) {
    return is_dirty(persistence_state().items, id);
}
bool task_persistence_is_dirty(task_id id) {
    return is_dirty(persistence_state().tasks, id);
}
