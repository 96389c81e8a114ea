// CraftHaulTask: bring `itemamount` of one recipe input into the workshop; a child of a CraftTask.
// Held in its owner's task manager like every task (see task.h).
#pragma once

#include <string>

#include "game/task/task.h"

struct CraftHaulTask : Task {
    HAUL_STATE haul_state = HAUL_STATE::START;
    block_id workshopid{};
    ITEM_TYPE item_type = ITEM_TYPE::NONE;  // stored by its record name
    s32 itemamount = 0;
    bool has_found_item = false;
    item_id itemid{};  // the stack reserved or carried

    constexpr CraftHaulTask() : Task(TASK_TYPE::CRAFTHAULTASK) {}
};
constexpr auto describe(Tag<CraftHaulTask>) {
    return record("CraftHaulTask", base<Task>("task"), member("haul_state", &CraftHaulTask::haul_state, JsonIgnore),
                  member("workshopid", &CraftHaulTask::workshopid),
                  member("item_type", &CraftHaulTask::item_type, JsonIgnore, "DbTypeName"),
                  member("itemamount", &CraftHaulTask::itemamount),
                  member("has_found_item", &CraftHaulTask::has_found_item, JsonIgnore),
                  member("itemid", &CraftHaulTask::itemid, JsonIgnore));
}

// The stored form of a craft haul task's own members, the item kind by its record name.
struct CraftHaulTaskData {
    block_id workshopid{};
    std::string item_type;
    s32 itemamount = 0;
};
constexpr auto describe(Tag<CraftHaulTaskData>) {
    return record("_CraftHaulTaskData", member("workshopid", &CraftHaulTaskData::workshopid),
                  member("item_type", &CraftHaulTaskData::item_type),
                  member("itemamount", &CraftHaulTaskData::itemamount));
}
