// HuntTask: hunt the animal; `location` is the animal's tile when the task was made.
// Held in its owner's task manager like every task (see task.h).
#pragma once

#include "game/task/task.h"

struct HuntTask : Task {
    entity_id target{};

    constexpr HuntTask() : Task(TASK_TYPE::HUNTTASK) {}
};
constexpr auto describe(Tag<HuntTask>) {
    return record("HuntTask", base<Task>("task"), member("target", &HuntTask::target));
}
