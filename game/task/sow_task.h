// SowTask: sow the wheat field.
// Held in its owner's task manager like every task (see task.h).
#pragma once

#include "game/task/task.h"

struct SowTask : Task {
    block_id wheatid{};

    constexpr SowTask() : Task(TASK_TYPE::SOWTASK) {}
};
constexpr auto describe(Tag<SowTask>) {
    return record("SowTask", base<Task>("task"), member("wheatid", &SowTask::wheatid));
}
