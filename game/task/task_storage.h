// TaskStorage: every task of one player, whatever its place in a task tree, owned through the
// player's task manager: a count and one bucket array per task kind in TASK_TYPE order, with an
// index by id.
//
// Not synchronised: the main thread and the chunk-group threads reach a player's tasks; the task
// manager's callers serialise access.
//
// A stored task keeps its address until it is removed or the storage is reset.
#pragma once

#include "engine/types.h"
#include "game/object/ids.h"
#include "game/object/kind_storage.h"
#include "game/task/task_kinds.h"

struct TaskStorage : KindStorage<Task, task_id, BuildTask, BuildsiteHaulTask, CraftHaulTask, CraftTask,
                                 ExchangeDepositTask, ExchangeWithdrawTask, GatherTask, HuntTask, ReapTask, SowTask,
                                 StockpileHaulTask, WalkTask, WoodCutTask, MineOreTask, EatTask, SleepTask> {};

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

// Removes the task with that id, whatever its kind (the first in TASK_TYPE order); true when one
// was found. `count` never goes below 0.
bool remove_task_from_storage(TaskStorage& storage, task_id id);
// Empties every kind array; the memory the tasks own goes with them.
void reset_task_storage(TaskStorage& storage);

// The first stored task with that id in TASK_TYPE order; null when none has it.
Task* find_task_in_storage_by_id(TaskStorage& storage, task_id id);
const Task* find_task_in_storage_by_id(const TaskStorage& storage, task_id id);
