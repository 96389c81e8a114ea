// GatherTask: gather berries from the bush.
// Held in its owner's task manager like every task (see task.h).
#pragma once

#include "game/task/task.h"

struct GatherTask : Task {
    block_id bushid{};

    constexpr GatherTask() : Task(TASK_TYPE::GATHERTASK) {}
};
constexpr auto describe(Tag<GatherTask>) {
    return record("GatherTask", base<Task>("task"), member("bushid", &GatherTask::bushid));
}
