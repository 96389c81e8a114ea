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
