// MineOreTask: mine the iron-ore block; a mining tool is used when one is free.
// Held in its owner's task manager like every task (see task.h).
#pragma once

#include "game/task/task.h"

struct MineOreTask : Task {
    block_id oreid{};

    constexpr MineOreTask() : Task(TASK_TYPE::MINEORETASK) {
        tool = {TOOL_ACTION::MINING, TASK_TOOL_REQUIREMENT::OPTIONAL, 0};
    }
};
constexpr auto describe(Tag<MineOreTask>) {
    return record("MineOreTask", base<Task>("task"), member("oreid", &MineOreTask::oreid));
}
