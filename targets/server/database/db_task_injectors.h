// Task row injectors: one stored `tasks` row turned back into a task of its kind, written once over
// the sixteen task kinds (TASK_TYPE order picks the branch, the descriptions the members read from
// `data`). It does not link the task into a tree: children lists and root queues are the restore's.
//
// Main thread, outside the chunk-group window (task storages and the task id counter are not
// guarded here).
#pragma once

#include <string_view>

#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/object/ids.h"
#include "game/object/object.h"
#include "game/task/task.h"

struct TaskManager;

// A decoded row; `data` is the kind's stored members (empty for none) and must outlive the call.
struct Db_Task_Row {
    TASK_TYPE kind = TASK_TYPE::NONE;
    task_id id{};
    player_id owner_id{};
    task_id parent_id{};
    entity_id assigned_elf_id{};
    TASK_STATE state = TASK_STATE::NONE;
    world_tile location{};
    std::string_view data;
};

// A new task from the row in the manager's storage: the kind's defaults, replaced by the `data`
// text (the craft kinds through their stored records), the row's header, the runtime fields
// cleared; the task id counter raised past the id and the task marked saved. The stored task, or
// null (nothing added, no counter moved) for a kind outside the family, a manager without storage
// or a `data` text the reader rejects.
Task* db_inject_task(TaskManager& manager, const Db_Task_Row& row);
