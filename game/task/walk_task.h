// WalkTask: walk to `location`. No game operation creates one; the kind exists so that a stored one
// reads back like any other.
// Held in its owner's task manager like every task (see task.h).
#pragma once

#include "game/task/task.h"

struct WalkTask : Task {
    constexpr WalkTask() : Task(TASK_TYPE::WALKTASK) {}
};
constexpr auto describe(Tag<WalkTask>) {
    return record("WalkTask", base<Task>("task"));
}
