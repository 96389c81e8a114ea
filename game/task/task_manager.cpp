#include "game/task/task_manager.h"

#include <algorithm>
#include <utility>

#include "engine/assert.h"
#include "engine/log.h"
#include "game/simulation/committed_change_journal.h"
#include "game/simulation/id_counters.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/simulation/task_storage_port.h"
#include "game/task/task_kinds.h"
#include "game/world/tilemap.h"

namespace {

template <class K>
K* add_to_storage(TaskManager* manager, K record) {
    if (manager == nullptr || !manager->tasks) return nullptr;
    const task_id id = record.id;
    if (!task_storage_add(*manager->tasks, std::move(record))) return nullptr;
    Task* stored = find_task_in_storage_by_id(*manager->tasks, id);
    if (stored == nullptr || stored->task_type != K{}.task_type) return nullptr;
    return static_cast<K*>(stored);
}

template <class K>
K* add_root(TaskManager* manager, K record) {
    record.parent_id = task_id{};
    record.state = TASK_STATE::QUEUED;
    K* stored = add_to_storage(manager, std::move(record));
    if (stored == nullptr) return nullptr;
    manager->taskqueue.push_back(stored->id);
    log_info(TASKS, "task.create root id=% type=% owner=% location=%", stored->id.value,
             task_type_name(stored->task_type), stored->owner_id.value, stored->location);
    return stored;
}

template <class K>
K* add_child(TaskManager* manager, task_id parent_id, K record) {
    record.parent_id = parent_id;
    record.state = TASK_STATE::QUEUED;
    K* stored = add_to_storage(manager, std::move(record));
    if (stored == nullptr) return nullptr;
    Task* parent = get_task(parent_id);
    if (parent == nullptr) return stored;
    parent->children.push_back(stored->id);
    log_info(TASKS, "task.create child id=% type=% parent=% owner=% location=%", stored->id.value,
             task_type_name(stored->task_type), parent_id.value, stored->owner_id.value, stored->location);
    return stored;
}

bool finished(const Task* task) {
    return task->state == TASK_STATE::COMPLETED || task->state == TASK_STATE::CANCELLED;
}

s64 index_of(const std::vector<task_id>& ids, task_id id) {
    auto at = std::ranges::find(ids, id);
    return at == ids.end() ? 0 : static_cast<s64>(at - ids.begin());
}

}  // namespace

void init_task_manager(TaskManager& manager) {
    manager.tasks = std::make_unique<TaskStorage>();
}

void deinit_task_manager(TaskManager* manager) {
    if (manager == nullptr) return;
    if (manager->tasks) {
        reset_task_storage(*manager->tasks);
        manager->tasks.reset();
    }
    std::vector<task_id>().swap(manager->taskqueue);
}

void init_task_header(Task& task, player_id owner, task_id parent) {
    ASSERT(tilemap.ids != nullptr, "tasks are made before the world store's id counters exist");
    task.id = allocate_task_id(*tilemap.ids);
    task.owner_id = owner;
    task.parent_id = parent;
    task.assigned_elf_id = entity_id{};
    task.state = TASK_STATE::QUEUED;
    task.revision = 1;
    task.next_assignment_attempt_time = 0.0;
}

// clang-format off
BuildTask* task_add_to_storage(TaskManager* m, BuildTask r) { return add_to_storage(m, std::move(r)); }
BuildsiteHaulTask* task_add_to_storage(TaskManager* m, BuildsiteHaulTask r) { return add_to_storage(m, std::move(r)); }
CraftHaulTask* task_add_to_storage(TaskManager* m, CraftHaulTask r) { return add_to_storage(m, std::move(r)); }
CraftTask* task_add_to_storage(TaskManager* m, CraftTask r) { return add_to_storage(m, std::move(r)); }
ExchangeDepositTask* task_add_to_storage(TaskManager* m, ExchangeDepositTask r) { return add_to_storage(m, std::move(r)); }
ExchangeWithdrawTask* task_add_to_storage(TaskManager* m, ExchangeWithdrawTask r) { return add_to_storage(m, std::move(r)); }
GatherTask* task_add_to_storage(TaskManager* m, GatherTask r) { return add_to_storage(m, std::move(r)); }
HuntTask* task_add_to_storage(TaskManager* m, HuntTask r) { return add_to_storage(m, std::move(r)); }
ReapTask* task_add_to_storage(TaskManager* m, ReapTask r) { return add_to_storage(m, std::move(r)); }
SowTask* task_add_to_storage(TaskManager* m, SowTask r) { return add_to_storage(m, std::move(r)); }
StockpileHaulTask* task_add_to_storage(TaskManager* m, StockpileHaulTask r) { return add_to_storage(m, std::move(r)); }
WoodCutTask* task_add_to_storage(TaskManager* m, WoodCutTask r) { return add_to_storage(m, std::move(r)); }
MineOreTask* task_add_to_storage(TaskManager* m, MineOreTask r) { return add_to_storage(m, std::move(r)); }
EatTask* task_add_to_storage(TaskManager* m, EatTask r) { return add_to_storage(m, std::move(r)); }
SleepTask* task_add_to_storage(TaskManager* m, SleepTask r) { return add_to_storage(m, std::move(r)); }

BuildTask* task_add_root(TaskManager* m, BuildTask r) { return add_root(m, std::move(r)); }
CraftTask* task_add_root(TaskManager* m, CraftTask r) { return add_root(m, std::move(r)); }
ExchangeDepositTask* task_add_root(TaskManager* m, ExchangeDepositTask r) { return add_root(m, std::move(r)); }
ExchangeWithdrawTask* task_add_root(TaskManager* m, ExchangeWithdrawTask r) { return add_root(m, std::move(r)); }
GatherTask* task_add_root(TaskManager* m, GatherTask r) { return add_root(m, std::move(r)); }
HuntTask* task_add_root(TaskManager* m, HuntTask r) { return add_root(m, std::move(r)); }
ReapTask* task_add_root(TaskManager* m, ReapTask r) { return add_root(m, std::move(r)); }
SowTask* task_add_root(TaskManager* m, SowTask r) { return add_root(m, std::move(r)); }
WoodCutTask* task_add_root(TaskManager* m, WoodCutTask r) { return add_root(m, std::move(r)); }
MineOreTask* task_add_root(TaskManager* m, MineOreTask r) { return add_root(m, std::move(r)); }
EatTask* task_add_root(TaskManager* m, EatTask r) { return add_root(m, std::move(r)); }
SleepTask* task_add_root(TaskManager* m, SleepTask r) { return add_root(m, std::move(r)); }

BuildsiteHaulTask* task_add_child(TaskManager* m, task_id p, BuildsiteHaulTask r) { return add_child(m, p, std::move(r)); }
CraftHaulTask* task_add_child(TaskManager* m, task_id p, CraftHaulTask r) { return add_child(m, p, std::move(r)); }
// clang-format on

bool task_manager_contains(const TaskManager* manager, task_id id) {
    return manager != nullptr && manager->tasks && find_task_in_storage_by_id(*manager->tasks, id) != nullptr;
}

TaskManager* task_manager_for_task(const Task* task) {
    if (task == nullptr) return nullptr;
    if (task->owner_id.value != 0) {
        Player* owner = get_player(task->owner_id);
        if (owner != nullptr && owner->task_manager) return owner->task_manager.get();
    }
    TaskManager* found = nullptr;
    for_each_player([&](Player& player) {
        if (found == nullptr && task_manager_contains(player.task_manager.get(), task->id)) {
            found = player.task_manager.get();
        }
    });
    return found;
}

s64 task_order_index(const Task* task) {
    if (task == nullptr) return 0;
    if (task->parent_id.value != 0) {
        const Task* parent = get_task(task->parent_id);
        return parent == nullptr ? 0 : index_of(parent->children, task->id);
    }
    const TaskManager* manager = task_manager_for_task(task);
    return manager == nullptr ? 0 : index_of(manager->taskqueue, task->id);
}

Task* get_next_subtask(Task* task) {
    if (task == nullptr || finished(task)) return nullptr;
    for (task_id child_id : task->children) {
        Task* child = get_task(child_id);
        if (child == nullptr) continue;
        if (Task* next = get_next_subtask(child)) return next;
        if (!finished(child)) return nullptr;  // an unfinished child holds back the rest of the tree
    }
    return task->state == TASK_STATE::QUEUED ? task : nullptr;
}

Task* get_next_subtask(task_id id) {
    return get_next_subtask(get_task(id));
}

entity_id task_tree_assigned_elf(const Task* task) {
    if (task == nullptr) return entity_id{};
    if (task->assigned_elf_id.value != 0) return task->assigned_elf_id;
    for (task_id child_id : task->children) {
        const entity_id found = task_tree_assigned_elf(get_task(child_id));
        if (found.value != 0) return found;
    }
    return entity_id{};
}

void task_unlink_from_parent(Task* child, entity_id fallback_elf) {
    if (child == nullptr || child->parent_id.value == 0) return;
    Task* parent = get_task(child->parent_id);
    if (parent != nullptr && task_has_child(parent, child->id)) {
        parent->children.erase(std::ranges::find(parent->children, child->id));
        const entity_id elf = child->assigned_elf_id.value != 0 ? child->assigned_elf_id : fallback_elf;
        ASSERT(record_task_committed_change(parent, CommittedWorldOperation::UPDATE, elf),
               "task parent unlink publication failed parent=% child=%", parent->id.value, child->id.value);
        note_task_offer_change(parent);
    }
    child->parent_id = task_id{};
}

void note_task_offer_change(const Task* task) {
    if (task == nullptr) return;
    const task_id root = task_offer_root(task);
    TaskStorage* holding = task_storage_holding(task->id);
    if (holding != nullptr) note_task_storage_offer_change(*holding, root);
    // The owner's elf workers watch the owner's storage, which is the holding one but for a record
    // stored in another player's manager.
    const Player* owner = task->owner_id.value != 0 ? get_player(task->owner_id) : nullptr;
    if (owner != nullptr && owner->task_manager && owner->task_manager->tasks &&
        owner->task_manager->tasks.get() != holding) {
        note_task_storage_offer_change(*owner->task_manager->tasks, root);
    }
}

bool task_remove_from_storage(const Task* task) {
    TaskManager* manager = task_manager_for_task(task);
    if (manager == nullptr || !manager->tasks) return false;
    const task_id id = task->id;
    auto queued = std::ranges::find(manager->taskqueue, id);
    if (queued != manager->taskqueue.end()) manager->taskqueue.erase(queued);
    note_task_offer_change(task);  // the owner's storage too, should it not be the holding one
    return remove_task_from_storage(*manager->tasks, id);
}
