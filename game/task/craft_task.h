// CraftTask: one craft at the workshop for the craft order, once its haul children have brought
// the inputs.
// Held in its owner's task manager like every task (see task.h).
#pragma once

#include <string>

#include "game/task/task.h"

struct CraftTask : Task {
    block_id workshopid{};
    craftorder_id craftorderid{};
    ITEM_TYPE item_type = ITEM_TYPE::NONE;  // the product; stored by its record name

    constexpr CraftTask() : Task(TASK_TYPE::CRAFTTASK) {}
};
constexpr auto describe(Tag<CraftTask>) {
    return record("CraftTask", base<Task>("task"), member("workshopid", &CraftTask::workshopid),
                  member("craftorderid", &CraftTask::craftorderid),
                  member("item_type", &CraftTask::item_type, JsonIgnore, "DbTypeName"));
}

// The stored form of a craft task's own members: the item kind by its record name, so that a
// stored row does not depend on the numbering of item kinds.
struct CraftTaskData {
    block_id workshopid{};
    craftorder_id craftorderid{};
    std::string item_type;
};
constexpr auto describe(Tag<CraftTaskData>) {
    return record("_CraftTaskData", member("workshopid", &CraftTaskData::workshopid),
                  member("craftorderid", &CraftTaskData::craftorderid), member("item_type", &CraftTaskData::item_type));
}
