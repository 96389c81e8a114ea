// TaskStorage: every task of one player, whatever its place in a task tree, owned through the
// player's task manager: a count and one bucket array per task kind in TASK_TYPE order, with an
// index by id and one by target (the tree, animal, bush, wheat, block or craft order a task works
// on). Every live storage is also entered in one directory by task id, so that a task is found by
// id without asking each player in turn.
//
// Not synchronised: storages are made, filled and emptied on the main thread outside the
// chunk-group window; the group threads read and change stored records under the world mutex.
//
// A stored task keeps its address until it is removed or the storage is reset. A record's target
// member and its id are set before it is stored and not changed while it is: both indexes and the
// directory are keyed by them.
//
// `offer_revision` lets an idle elf worker skip a scan of its owner's queue that would find nothing
// again: it moves whenever a task of the storage may have become takeable. Adding and removing a
// record move it here; every other such change calls `note_task_storage_offer_change` (through
// `note_task_offer_change` in task_manager.h). A change that only makes tasks less takeable needs no
// note. Values come from one process-wide sequence, so two storages never share one.
//
// Beside the revision the storage keeps the last changes, each with the root of the tree it touched,
// so that a seek whose memo is a few revisions old looks again only at the trees that changed since,
// not at the whole queue. What must stay true: every change after `offer_changes_floor` is listed;
// a change whose tree is not known empties the list and raises the floor, so no seek relies on it.
#pragma once

#include <span>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "engine/types.h"
#include "game/object/ids.h"
#include "game/object/kind_storage.h"
#include "game/task/task_kinds.h"

// A kind and the id of what a task of that kind works on.
struct TaskTargetKey {
    TASK_TYPE kind = TASK_TYPE::NONE;
    u64 target = 0;

    friend constexpr bool operator==(const TaskTargetKey&, const TaskTargetKey&) = default;
};
struct TaskTargetKeyHash {
    std::size_t operator()(const TaskTargetKey& key) const noexcept;
};

// One noted change: the revision it gave and the root of the tree whose offer it may have changed.
struct TaskOfferChange {
    u64 revision = 0;
    task_id root{};
};
inline constexpr std::size_t task_offer_change_limit = 512;

struct TaskStorage : KindStorage<Task, task_id, BuildTask, BuildsiteHaulTask, CraftHaulTask, CraftTask,
                                 ExchangeDepositTask, ExchangeWithdrawTask, GatherTask, HuntTask, ReapTask, SowTask,
                                 StockpileHaulTask, WalkTask, WoodCutTask, MineOreTask, EatTask, SleepTask> {
    // The stored records of each kind and target, in the order they were stored.
    boost::unordered_flat_map<TaskTargetKey, std::vector<Task*>, TaskTargetKeyHash> by_target;
    u64 offer_revision = 0;  // never 0 once constructed
    // The roots whose offers changed after `offer_changes_floor`, oldest first, with the revision each
    // change gave the storage; bounded by `task_offer_change_limit`.
    std::vector<TaskOfferChange> offer_changes;
    u64 offer_changes_floor = 0;

    TaskStorage();
    // The directory names this storage by address, so it stays where it was made.
    TaskStorage(const TaskStorage&) = delete;
    TaskStorage& operator=(const TaskStorage&) = delete;
    ~TaskStorage();
};

// The id a task of the kinds indexed by target works on: WoodCutTask's tree, MineOreTask's ore
// deposit, HuntTask's animal, GatherTask's bush, ReapTask's and SowTask's wheat, BuildTask's and
// BuildsiteHaulTask's block, CraftTask's craft order; 0 for the other kinds.
u64 task_target_of(const Task& task);
// The stored records of that kind and target, any state; empty when none.
std::span<Task* const> tasks_with_target(const TaskStorage& storage, TASK_TYPE kind, u64 target);
// The live storage that holds a task with that id (the first stored when several do); null when
// none does.
TaskStorage* task_storage_holding(task_id id);

// Store a copy of the record in its kind's array; always true.
bool task_storage_add(TaskStorage& storage, BuildTask record);
bool task_storage_add(TaskStorage& storage, BuildsiteHaulTask record);
bool task_storage_add(TaskStorage& storage, CraftHaulTask record);
bool task_storage_add(TaskStorage& storage, CraftTask record);
bool task_storage_add(TaskStorage& storage, ExchangeDepositTask record);
bool task_storage_add(TaskStorage& storage, ExchangeWithdrawTask record);
bool task_storage_add(TaskStorage& storage, GatherTask record);
bool task_storage_add(TaskStorage& storage, HuntTask record);
bool task_storage_add(TaskStorage& storage, ReapTask record);
bool task_storage_add(TaskStorage& storage, SowTask record);
bool task_storage_add(TaskStorage& storage, StockpileHaulTask record);
bool task_storage_add(TaskStorage& storage, WalkTask record);
bool task_storage_add(TaskStorage& storage, WoodCutTask record);
bool task_storage_add(TaskStorage& storage, MineOreTask record);
bool task_storage_add(TaskStorage& storage, EatTask record);
bool task_storage_add(TaskStorage& storage, SleepTask record);

// Gives the storage a new `offer_revision`. Without a root the change is one of no known tree:
// every older memo of the storage must scan its whole queue again.
void note_task_storage_offer_change(TaskStorage& storage);
void note_task_storage_offer_change(TaskStorage& storage, task_id root);
// The roots of the trees changed after `revision`, each once, in no particular order; false when
// the storage no longer lists every change since (or `revision` is none of its own).
bool task_offer_changes_since(const TaskStorage& storage, u64 revision, std::vector<task_id>& roots);
// The root of the task's tree: the last ancestor found by following `parent_id`; the task itself for
// a root or when its parent is missing, 0 for null or a chain that does not end.
task_id task_offer_root(const Task* task);

// Removes the task with that id, whatever its kind (the first in TASK_TYPE order); true when one
// was found. `count` never goes below 0.
bool remove_task_from_storage(TaskStorage& storage, task_id id);
// Empties every kind array; the memory the tasks own goes with them.
void reset_task_storage(TaskStorage& storage);

// The first stored task with that id in TASK_TYPE order; null when none has it.
Task* find_task_in_storage_by_id(TaskStorage& storage, task_id id);
const Task* find_task_in_storage_by_id(const TaskStorage& storage, task_id id);
