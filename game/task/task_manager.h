// TaskManager: one per player, owned by the player: the queue of the player's root tasks, whose
// order is the only priority among the player's task trees (first queued, first offered). The main
// thread and, while they seek tasks, the chunk-group threads use it.
//
// The task records themselves are kept beside the queue by the player's task storage.
#pragma once

#include <memory>
#include <vector>

#include "engine/record/describe.h"
#include "game/object/ids.h"
#include "game/task/task_storage.h"

struct TaskManager {
    std::vector<task_id> taskqueue;      // root tasks whose trees still have work to offer
    std::unique_ptr<TaskStorage> tasks;  // every task of the player; none until the manager is initialised
};
constexpr auto describe(Tag<TaskManager>) {
    return record("TaskManager", member("taskqueue", &TaskManager::taskqueue));
}

struct Task;
struct ExchangeDepositTask;
struct ExchangeWithdrawTask;

// Gives the manager a new empty storage; the root queue is left as it is.
void init_task_manager(TaskManager& manager);

// A new record's header: the next task id (from the world store's counters), the owner and the
// parent (0 for a root), no elf worker, QUEUED, revision 1, no assignment delay. The kind's members
// and `location` are the caller's to set afterwards.
void init_task_header(Task& task, player_id owner, task_id parent);

// Stores the record as a root of the manager: parent 0, QUEUED, appended to the root queue, and
// logged. The stored record, or null (nothing queued) for a null manager or one without storage.
ExchangeDepositTask* task_add_root(TaskManager* manager, ExchangeDepositTask record);
ExchangeWithdrawTask* task_add_root(TaskManager* manager, ExchangeWithdrawTask record);

// The manager of the task's owner when that player has one; else the first manager in players
// table order that holds the task; null when none does.
TaskManager* task_manager_for_task(const Task* task);
// Takes the task out of its manager's root queue (if queued) and out of the storage; true when the
// storage held it. Records nothing and leaves the parent's children alone: the last step of a
// destroy already journalled, or of a creation taken back before it was published.
bool task_remove_from_storage(const Task* task);
