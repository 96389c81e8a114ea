// SleepTask: the elf worker `target_elf_id` sleeps in the bed, whose sleeping claim it holds.
// Held in its owner's task manager like every task (see task.h).
#pragma once

#include "game/task/task.h"

struct SleepTask : Task {
    block_id bedid{};
    entity_id target_elf_id{};

    constexpr SleepTask() : Task(TASK_TYPE::SLEEPTASK) {}
};
constexpr auto describe(Tag<SleepTask>) {
    return record("SleepTask", base<Task>("task"), member("bedid", &SleepTask::bedid),
                  member("target_elf_id", &SleepTask::target_elf_id));
}
