// WoodCutTask: cut the tree; a woodcutting tool is used when one is free.
// Held in its owner's task manager like every task (see task.h).
#pragma once

#include "game/task/task.h"

struct WoodCutTask : Task {
    block_id treeid{};

    constexpr WoodCutTask() : Task(TASK_TYPE::WOODCUTTASK) {
        tool = {TOOL_ACTION::WOODCUTTING, TASK_TOOL_REQUIREMENT::OPTIONAL, 0};
    }
};
constexpr auto describe(Tag<WoodCutTask>) {
    return record("WoodCutTask", base<Task>("task"), member("treeid", &WoodCutTask::treeid));
}
