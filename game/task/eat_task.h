// EatTask: the elf worker `target_elf_id` eats the food stack `itemid`, reserved for it.
// Held in its owner's task manager like every task (see task.h).
#pragma once

#include "game/task/task.h"

struct EatTask : Task {
    item_id itemid{};
    entity_id target_elf_id{};

    constexpr EatTask() : Task(TASK_TYPE::EATTASK) {}
};
constexpr auto describe(Tag<EatTask>) {
    return record("EatTask", base<Task>("task"), member("itemid", &EatTask::itemid, JsonIgnore),
                  member("target_elf_id", &EatTask::target_elf_id));
}
