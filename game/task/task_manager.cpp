#include "game/task/task_manager.h"

#include <algorithm>
#include <utility>

#include "engine/log.h"
#include "game/simulation/id_counters.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/task/task_kinds.h"
#include "game/world/tilemap.h"

namespace {

template <class K>
K* add_root(TaskManager* manager, K record, const char* kind_name) {
    if (manager == nullptr || !manager->tasks) return nullptr;
    record.parent_id = task_id{};
    record.state = TASK_STATE::QUEUED;
    const task_id id = record.id;
    if (!task_storage_add(*manager->tasks, std::move(record))) return nullptr;
    Task* stored = find_task_in_storage_by_id(*manager->tasks, id);
    if (stored == nullptr || stored->task_type != K{}.task_type) return nullptr;
    manager->taskqueue.push_back(id);
    log_info(TASKS, "task.create root id=% type=% owner=% location=%", id.value, kind_name, stored->owner_id.value,
             stored->location);
    return static_cast<K*>(stored);
}

bool holds(const TaskManager* manager, task_id id) {
    return manager != nullptr && manager->tasks && find_task_in_storage_by_id(*manager->tasks, id) != nullptr;
}

}  // namespace

void init_task_manager(TaskManager& manager) {
    manager.tasks = std::make_unique<TaskStorage>();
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

ExchangeDepositTask* task_add_root(TaskManager* manager, ExchangeDepositTask record) {
    return add_root(manager, std::move(record), "ExchangeDepositTask");
}

ExchangeWithdrawTask* task_add_root(TaskManager* manager, ExchangeWithdrawTask record) {
    return add_root(manager, std::move(record), "ExchangeWithdrawTask");
}

TaskManager* task_manager_for_task(const Task* task) {
    if (task == nullptr) return nullptr;
    if (task->owner_id.value != 0) {
        Player* owner = get_player(task->owner_id);
        if (owner != nullptr && owner->task_manager) return owner->task_manager.get();
    }
    TaskManager* found = nullptr;
    for_each_player([&](Player& player) {
        if (found == nullptr && holds(player.task_manager.get(), task->id)) found = player.task_manager.get();
    });
    return found;
}

bool task_remove_from_storage(const Task* task) {
    TaskManager* manager = task_manager_for_task(task);
    if (manager == nullptr || !manager->tasks) return false;
    const task_id id = task->id;
    auto queued = std::ranges::find(manager->taskqueue, id);
    if (queued != manager->taskqueue.end()) manager->taskqueue.erase(queued);
    return remove_task_from_storage(*manager->tasks, id);
}
