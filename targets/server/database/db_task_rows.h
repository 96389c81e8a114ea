// Task rows: one row of `tasks` per task of every player, the header in columns (a root's parent
// and a free task's elf worker as NULL), the position among its siblings or in the root queue as
// `order_index`, and the kind's own members in `data`. At start-up every player's task trees are
// rebuilt from the rows: finished tasks are deleted, tasks that were under way are queued again,
// and each tree is linked in stored order.
//
// Main thread, on the main connection; the restore before pipeline mode, after the accounts (the
// players and their task managers) are in memory.
#pragma once

#include "engine/types.h"
#include "game/object/ids.h"
#include "targets/server/database/db_result.h"

struct Db_Connection;
struct Task;

// Writes or overwrites the task's row. While the pipeline is active and no frame flush runs it
// sends nothing: the task is marked dirty. Refused, nothing sent: no task ("upsert.tasks: null
// task"), a kind without a registry id, no owner ("upsert.tasks: task % has no owner_id"). In
// pipeline mode success means queued; a refusal of the pipeline has an empty error.
Db_Status db_upsert_task(Db_Connection& connection, const Task* task);
// Deletes the row (its children's go with it); never deferred. Deleting a missing row succeeds.
Db_Status db_delete_task(Db_Connection& connection, task_id id);

struct Db_Task_Restore {
    Db_Status status;
    s64 loaded = 0;
};
// The start-up restore of every stored task into its owner's task manager. Fails only when the
// query does; every row that cannot be restored is logged, counted as skipped and left in the table
// (finished tasks and children of a missing parent are deleted), among them the tasks whose parents
// lead back to them or to another player's task, with every task below them.
Db_Task_Restore db_read_tasks(Db_Connection& connection);
