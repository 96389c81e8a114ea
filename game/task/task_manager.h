// TaskManager: one per player, owned by the player: the queue of the player's root tasks, whose
// order is the only priority among the player's task trees (first queued, first offered), and the
// storage of every task record of the player. Also the tree walks over those records: the next
// takeable subtask of a tree, the elf worker at work in it, a task's place among its siblings, and
// the unlinking of a finished child.
//
// Threads: tasks are added and removed on the main thread, outside the chunk-group window. The
// chunk-group threads read and change queues, records and child lists (seeking, completion,
// cancellation) only while they hold the world mutex, so one thread at a time touches a manager.
//
// What must stay true: a QUEUED root is in its owner's queue, an assigned root is not; a child's
// id stands once in its parent's `children`, in the order of creation.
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
struct BuildTask;
struct BuildsiteHaulTask;
struct CraftHaulTask;
struct CraftTask;
struct ExchangeDepositTask;
struct ExchangeWithdrawTask;
struct GatherTask;
struct HuntTask;
struct ReapTask;
struct SowTask;
struct StockpileHaulTask;
struct WoodCutTask;
struct MineOreTask;
struct EatTask;
struct SleepTask;

// Gives the manager a new empty storage; the root queue is left as it is.
void init_task_manager(TaskManager& manager);
// Frees the storage with every record in it and the root queue. Null does nothing.
void deinit_task_manager(TaskManager* manager);

// A new record's header: the next task id (from the world store's counters), the owner and the
// parent (0 for a root), no elf worker, QUEUED, revision 1, no assignment delay. The kind's members
// and `location` are the caller's to set afterwards.
void init_task_header(Task& task, player_id owner, task_id parent);

// Stores a copy of the record in the manager's storage and returns the stored record; null for a
// null manager or one without storage. Neither queues, links nor logs: a StockpileHaulTask is
// stored this way and queued by the hauling itself.
BuildTask* task_add_to_storage(TaskManager* manager, BuildTask record);
BuildsiteHaulTask* task_add_to_storage(TaskManager* manager, BuildsiteHaulTask record);
CraftHaulTask* task_add_to_storage(TaskManager* manager, CraftHaulTask record);
CraftTask* task_add_to_storage(TaskManager* manager, CraftTask record);
ExchangeDepositTask* task_add_to_storage(TaskManager* manager, ExchangeDepositTask record);
ExchangeWithdrawTask* task_add_to_storage(TaskManager* manager, ExchangeWithdrawTask record);
GatherTask* task_add_to_storage(TaskManager* manager, GatherTask record);
HuntTask* task_add_to_storage(TaskManager* manager, HuntTask record);
ReapTask* task_add_to_storage(TaskManager* manager, ReapTask record);
SowTask* task_add_to_storage(TaskManager* manager, SowTask record);
StockpileHaulTask* task_add_to_storage(TaskManager* manager, StockpileHaulTask record);
WoodCutTask* task_add_to_storage(TaskManager* manager, WoodCutTask record);
MineOreTask* task_add_to_storage(TaskManager* manager, MineOreTask record);
EatTask* task_add_to_storage(TaskManager* manager, EatTask record);
SleepTask* task_add_to_storage(TaskManager* manager, SleepTask record);

// Stores the record as a root of the manager: parent 0, QUEUED, appended to the root queue, and
// logged. The stored record, or null (nothing queued) for a null manager or one without storage.
// Records no change: the creating operation journals the new tree.
BuildTask* task_add_root(TaskManager* manager, BuildTask record);
CraftTask* task_add_root(TaskManager* manager, CraftTask record);
ExchangeDepositTask* task_add_root(TaskManager* manager, ExchangeDepositTask record);
ExchangeWithdrawTask* task_add_root(TaskManager* manager, ExchangeWithdrawTask record);
GatherTask* task_add_root(TaskManager* manager, GatherTask record);
HuntTask* task_add_root(TaskManager* manager, HuntTask record);
ReapTask* task_add_root(TaskManager* manager, ReapTask record);
SowTask* task_add_root(TaskManager* manager, SowTask record);
WoodCutTask* task_add_root(TaskManager* manager, WoodCutTask record);
MineOreTask* task_add_root(TaskManager* manager, MineOreTask record);
EatTask* task_add_root(TaskManager* manager, EatTask record);
SleepTask* task_add_root(TaskManager* manager, SleepTask record);

// Stores the record as a child of `parent`: that parent id, QUEUED, appended to the parent's
// children and logged. When no player holds the parent the child is stored all the same, linked
// nowhere and not logged. Null (nothing stored) for a null manager or one without storage. Records
// no change.
BuildsiteHaulTask* task_add_child(TaskManager* manager, task_id parent, BuildsiteHaulTask record);
CraftHaulTask* task_add_child(TaskManager* manager, task_id parent, CraftHaulTask record);

// Whether the manager's storage holds a task with that id; false for null.
bool task_manager_contains(const TaskManager* manager, task_id id);
// The manager of the task's owner when that player has one; else the first manager in players
// table order that holds the task; null when none does.
TaskManager* task_manager_for_task(const Task* task);
// The task's place counted from 0: among its parent's children, or, for a root, in its manager's
// queue. 0 for null, a missing parent or manager, and an id not found there (an assigned root).
s64 task_order_index(const Task* task);

// The next task of the tree that an elf worker could take now: depth first in child order, a
// child's subtree before its later siblings, the task itself last and only while QUEUED. An
// unfinished child that offers nothing holds back its later siblings and the parent; a child whose
// record is missing, and a finished one, is passed over. Null for null and for a finished task.
Task* get_next_subtask(Task* task);
Task* get_next_subtask(task_id id);
// The first assigned elf worker of the subtree: the task's own, else its children's in order,
// depth first; 0 when none has one.
entity_id task_tree_assigned_elf(const Task* task);
// Takes the child out of its parent's children (the others keep their order), journals the
// parent's UPDATE into the group of the child's elf worker (or of `fallback_elf`), and sets the
// child's `parent_id` to 0 also when the parent is missing. A refused record is fatal.
void task_unlink_from_parent(Task* child, entity_id fallback_elf);

// Moves the offer revision of the storage that holds the task and of its owner's storage (see
// task_storage.h): called after any change that may make a subtask takeable which adding or
// removing a record does not already note, such as a task queued again, finished or unlinked, or
// a delay lowered. Null does nothing.
void note_task_offer_change(const Task* task);

// Takes the task out of its manager's root queue (if queued) and out of the storage; true when the
// storage held it. Records nothing and leaves the parent's children alone: the last step of a
// destroy already journalled, or of a creation taken back before it was published.
bool task_remove_from_storage(const Task* task);
