// ExchangeDepositTask: carry the stack `itemid` to the exchange and deposit `amount` of the named
// item kind.
// Held in its owner's task manager like every task (see task.h).
#pragma once

#include <string>

#include "game/task/task.h"

struct ExchangeDepositTask : Task {
    HAUL_STATE haul_state = HAUL_STATE::START;
    item_id itemid{};
    block_id exchangeid{};
    std::string item_type_name;  // an item kind's record name ("Log", "Bread")
    s64 amount = 0;

    constexpr ExchangeDepositTask() : Task(TASK_TYPE::EXCHANGEDEPOSITTASK) {}
};
constexpr auto describe(Tag<ExchangeDepositTask>) {
    return record(
        "ExchangeDepositTask", base<Task>("task"), member("haul_state", &ExchangeDepositTask::haul_state),
        member("itemid", &ExchangeDepositTask::itemid), member("exchangeid", &ExchangeDepositTask::exchangeid),
        member("item_type_name", &ExchangeDepositTask::item_type_name), member("amount", &ExchangeDepositTask::amount));
}
