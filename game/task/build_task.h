// BuildTask: the root of a construction: build the block once its build-site hauls are done; its
// children are BuildsiteHaulTasks.
// Held in its owner's task manager like every task (see task.h).
#pragma once

#include "game/task/task.h"

struct BuildTask : Task {
    block_id blockid{};  // the block being built, in its building state

    constexpr BuildTask() : Task(TASK_TYPE::BUILDTASK) {}
};
constexpr auto describe(Tag<BuildTask>) {
    return record("BuildTask", base<Task>("task"), member("blockid", &BuildTask::blockid));
}
