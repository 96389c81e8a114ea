#include "targets/server/adapters/persistence/pending_destroys.h"

#include <algorithm>

#include <boost/unordered/unordered_flat_set.hpp>

#include "game/block/block.h"
#include "game/block/block_removal.h"
#include "game/entity/entity.h"
#include "game/entity/entity_removal.h"
#include "game/item/item_move.h"
#include "game/simulation/entity_storage_port.h"
#include "game/simulation/task_storage_port.h"
#include "game/task/task.h"
#include "game/task/task_manager.h"
#include "game/world/tilemap.h"
#include "targets/server/adapters/persistence/persistence_state.h"
#include "targets/server/database/db_block_rows.h"
#include "targets/server/database/db_connection.h"
#include "targets/server/database/db_entity_rows.h"
#include "targets/server/database/db_item_rows.h"
#include "targets/server/database/db_stockpile_rows.h"
#include "targets/server/database/db_task_rows.h"

namespace {

struct DestroyKey {
    PendingDestroyKind kind{};
    u64 id = 0;
    friend bool operator==(const DestroyKey&, const DestroyKey&) = default;
};
struct DestroyKeyHash {
    std::size_t operator()(const DestroyKey& key) const noexcept {
        return std::hash<u64>{}(key.id * 8 + static_cast<u64>(key.kind));
    }
};

std::vector<PendingServerDestroy> pending;
boost::unordered_flat_set<DestroyKey, DestroyKeyHash> pending_keys;

template <class Id, class States>
bool was_saved(States& states, Id id) {
    auto found = states.find(id);
    return found != states.end() && found->second.saved;
}

bool row_write_needed(PendingDestroyKind kind, u64 id) {
    PersistenceState& state = persistence_state();
    const bool generated = (id & generated_id_bit) != 0;
    switch (kind) {
        case PendingDestroyKind::BLOCK: {
            const Block* block = get_block_raw(block_id{id});
            // An ownerless generated block leaves a tombstone, or its chunk would grow it back.
            if (block != nullptr && block->owner_id.value == 0) return generated;
            std::lock_guard<std::mutex> lock(state.dirty_queue_mutex);
            return was_saved(state.blocks, block_id{id});
        }
        case PendingDestroyKind::ENTITY: {
            if (generated) return true;
            std::lock_guard<std::mutex> lock(state.dirty_queue_mutex);
            return was_saved(state.entities, entity_id{id});
        }
        case PendingDestroyKind::ITEM: {
            std::lock_guard<std::mutex> lock(state.dirty_queue_mutex);
            return was_saved(state.items, item_id{id});
        }
        case PendingDestroyKind::TASK: {
            std::lock_guard<std::mutex> lock(state.dirty_queue_mutex);
            return was_saved(state.tasks, task_id{id});
        }
        case PendingDestroyKind::STOCKPILE: {
            const StockpilePersistenceState* stockpile = stockpile_persistence_state(stockpile_id{id}, false);
            return stockpile != nullptr && stockpile->saved;
        }
    }
    return false;
}

Db_Status send_destroy_write(Db_Connection& connection, const PendingServerDestroy& entry) {
    switch (entry.kind) {
        case PendingDestroyKind::BLOCK: {
            Block* block = get_block_raw(block_id{entry.id});
            if (block != nullptr && block->owner_id.value == 0) return db_tombstone_generated_block(connection, *block);
            return db_delete_block(connection, block_id{entry.id});
        }
        case PendingDestroyKind::ENTITY: {
            // A generated entity's tombstone is its whole row, marked deleted: being saved says only
            // that a row was queued, and one whose batch rolled back is not there to be marked, so
            // its chunk would bring the animal back.
            const Entity* entity = get_entity_raw(entity_id{entry.id});
            if (entity != nullptr) return db_tombstone_generated_entity(connection, *entity);
            return db_delete_entity(connection, entity_id{entry.id});
        }
        case PendingDestroyKind::ITEM:
            return db_delete_item(connection, item_id{entry.id});
        case PendingDestroyKind::TASK:
            return db_delete_task(connection, task_id{entry.id});
        case PendingDestroyKind::STOCKPILE:
            return db_delete_stockpile(connection, stockpile_id{entry.id});
    }
    return Db_Status::failure("unknown destroy kind");
}

bool is_tombstone(const PendingServerDestroy& entry) {
    if (entry.kind != PendingDestroyKind::BLOCK) return false;
    const Block* block = get_block_raw(block_id{entry.id});
    return block != nullptr && block->owner_id.value == 0;
}

// Whether the pipeline handed the write back (db_requeue.h routes it by table), taking it out of
// the list it went to: the destroy sends it again itself.
bool take_handed_back(const PendingServerDestroy& entry) {
    PersistenceState& state = persistence_state();
    std::lock_guard<std::mutex> lock(state.dirty_queue_mutex);
    switch (entry.kind) {
        case PendingDestroyKind::ENTITY:
            return state.entity_delete_retries.take(entity_id{entry.id});
        case PendingDestroyKind::TASK:
            return state.task_delete_retries.take(task_id{entry.id});
        case PendingDestroyKind::ITEM:
            return state.write_retries.take(PersistenceWriteRetry{"delete", "item_stacks", entry.id}) ||
                   state.write_retries.take(PersistenceWriteRetry{"delete", "item_slots", entry.id});
        case PendingDestroyKind::STOCKPILE:
            return state.write_retries.take(PersistenceWriteRetry{"delete", "stockpiles", entry.id});
        case PendingDestroyKind::BLOCK: {
            // A tombstone that failed comes back as a dirty mark of the (still stored) block.
            auto found = state.blocks.find(block_id{entry.id});
            const bool remarked = found != state.blocks.end() && found->second.dirty;
            if (remarked) found->second.dirty = false;
            return state.write_retries.take(PersistenceWriteRetry{"delete", "blocks", entry.id}) || remarked;
        }
    }
    return false;
}

void forget_persistence_of(const PendingServerDestroy& entry) {
    PersistenceState& state = persistence_state();
    if (entry.kind == PendingDestroyKind::STOCKPILE) {
        state.stockpiles.erase(stockpile_id{entry.id});
        return;
    }
    std::lock_guard<std::mutex> lock(state.dirty_queue_mutex);
    switch (entry.kind) {
        case PendingDestroyKind::BLOCK:
            state.blocks.erase(block_id{entry.id});
            break;
        case PendingDestroyKind::ENTITY:
            state.entities.erase(entity_id{entry.id});
            break;
        case PendingDestroyKind::ITEM:
            state.items.erase(item_id{entry.id});
            break;
        case PendingDestroyKind::TASK:
            state.tasks.erase(task_id{entry.id});
            break;
        case PendingDestroyKind::STOCKPILE:
            break;
    }
}

// The last step: the object leaves storage. False keeps the destroy for the next frame (an entity
// that could not drop what it holds).
bool remove_from_storage(const PendingServerDestroy& entry) {
    switch (entry.kind) {
        case PendingDestroyKind::BLOCK:
            destroy_block_from_chunk(entry.tile, block_id{entry.id});
            return true;
        case PendingDestroyKind::ENTITY: {
            auto found = tilemap.entity_groups.find(entity_id{entry.id});
            if (found == tilemap.entity_groups.end()) return true;
            const u64 index = found->second.value;
            if (index == 0 || index > tilemap.groups.size()) return true;
            return remove_entity_from_group(tilemap.groups[index - 1], entity_id{entry.id});
        }
        case PendingDestroyKind::ITEM:
            remove_item_from_owner(item_id{entry.id});
            return true;
        case PendingDestroyKind::TASK:
            if (Task* task = get_task(task_id{entry.id})) task_remove_from_storage(task);
            return true;
        case PendingDestroyKind::STOCKPILE:
            return true;  // the stockpile left the world with its command; only its row was left
    }
    return true;
}

int removal_rank(PendingDestroyKind kind) {
    switch (kind) {
        case PendingDestroyKind::ITEM:
            return 0;
        case PendingDestroyKind::TASK:
            return 1;
        case PendingDestroyKind::ENTITY:
            return 2;
        case PendingDestroyKind::STOCKPILE:
            return 3;
        case PendingDestroyKind::BLOCK:
            return 4;
    }
    return 5;
}

}  // namespace

void queue_pending_server_destroy(PendingDestroyKind kind, u64 id, world_tile tile) {
    if (id == 0 || !pending_keys.insert({kind, id}).second) return;
    const bool connected = db_main_connected();
    pending.push_back({kind, id, tile, connected && row_write_needed(kind, id), 0});
}

bool has_pending_server_destroy(PendingDestroyKind kind, u64 id) {
    return pending_keys.contains({kind, id});
}

void settle_pending_destroy_writes() {
    const Db_Connection& connection = db_main_connection();
    for (PendingServerDestroy& entry : pending) {
        if (entry.batch == 0 || connection.resolved_batch < entry.batch) continue;
        if (take_handed_back(entry)) entry.batch = 0;
    }
}

s64 submit_pending_destroy_writes(bool tombstones_only) {
    Db_Connection& connection = db_main_connection();
    if (!db_connected(connection)) return 0;
    s64 sent = 0;
    // Stacks leave before the entities, workshops and stockpiles that hold their slots, and tasks
    // before the elf workers they name.
    constexpr PendingDestroyKind order[] = {PendingDestroyKind::ITEM, PendingDestroyKind::TASK,
                                            PendingDestroyKind::ENTITY, PendingDestroyKind::STOCKPILE,
                                            PendingDestroyKind::BLOCK};
    for (PendingDestroyKind kind : order) {
        for (PendingServerDestroy& entry : pending) {
            if (entry.kind != kind || !entry.write_needed || entry.batch != 0) continue;
            if (is_tombstone(entry) != tombstones_only) continue;
            Db_Status status = send_destroy_write(connection, entry);
            if (!status.ok) continue;  // sent again next frame
            // Blocking (no pipeline): the write has committed already.
            entry.batch = connection.pipeline_active ? connection.last_write_batch : 0;
            if (!connection.pipeline_active) entry.write_needed = false;
            ++sent;
        }
    }
    return sent;
}

s64 finish_pending_server_destroys() {
    Db_Connection& connection = db_main_connection();
    s64 finished = 0;
    // Stacks leave before the entities and blocks that hold them, tasks before their elf workers.
    std::stable_sort(pending.begin(), pending.end(), [](const PendingServerDestroy& a, const PendingServerDestroy& b) {
        return removal_rank(a.kind) < removal_rank(b.kind);
    });
    std::vector<PendingServerDestroy> kept;
    kept.reserve(pending.size());
    for (PendingServerDestroy& entry : pending) {
        if (entry.write_needed && db_connected(connection)) {
            if (entry.batch == 0 || connection.resolved_batch < entry.batch) {
                kept.push_back(entry);
                continue;
            }
            if (take_handed_back(entry)) {
                entry.batch = 0;
                kept.push_back(entry);
                continue;
            }
        }
        if (!remove_from_storage(entry)) {
            entry.write_needed = false;
            kept.push_back(entry);
            continue;
        }
        forget_persistence_of(entry);
        pending_keys.erase({entry.kind, entry.id});
        ++finished;
    }
    pending.swap(kept);
    return finished;
}

s64 pending_server_destroy_count() {
    return static_cast<s64>(pending.size());
}

s64 pending_server_destroy_writes_unresolved() {
    const Db_Connection& connection = db_main_connection();
    s64 count = 0;
    for (const PendingServerDestroy& entry : pending) {
        if (entry.write_needed && (entry.batch == 0 || connection.resolved_batch < entry.batch)) ++count;
    }
    return count;
}

void reset_pending_server_destroys() {
    pending.clear();
    pending_keys.clear();
}
