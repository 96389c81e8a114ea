// StockpileHaulTask: haul the loose stack `itemid` onto the stockpile tile in `location`.
// Held in its owner's task manager like every task (see task.h).
#pragma once

#include "game/task/task.h"

struct StockpileHaulTask : Task {
    HAUL_STATE haul_state = HAUL_STATE::START;
    item_id itemid{};  // reserved for this task
    stockpile_id stockpileid{};

    constexpr StockpileHaulTask() : Task(TASK_TYPE::STOCKPILEHAULTASK) {}
};
constexpr auto describe(Tag<StockpileHaulTask>) {
    return record("StockpileHaulTask", base<Task>("task"),
                  member("haul_state", &StockpileHaulTask::haul_state, JsonIgnore),
                  member("itemid", &StockpileHaulTask::itemid, JsonIgnore),
                  member("stockpileid", &StockpileHaulTask::stockpileid));
}
