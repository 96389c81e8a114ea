// ReapTask: reap the grown wheat.
// Held in its owner's task manager like every task (see task.h).
#pragma once

#include "game/task/task.h"

struct ReapTask : Task {
    block_id wheatid{};

    constexpr ReapTask() : Task(TASK_TYPE::REAPTASK) {}
};
constexpr auto describe(Tag<ReapTask>) {
    return record("ReapTask", base<Task>("task"), member("wheatid", &ReapTask::wheatid));
}
