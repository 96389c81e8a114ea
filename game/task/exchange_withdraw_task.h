// ExchangeWithdrawTask: withdraw `amount` of the named item kind, reserved at the exchange for the
// owner.
// Held in its owner's task manager like every task (see task.h).
#pragma once

#include <string>

#include "game/task/task.h"

struct ExchangeWithdrawTask : Task {
    block_id exchangeid{};
    std::string item_type_name;  // an item kind's record name
    s64 amount = 0;

    constexpr ExchangeWithdrawTask() : Task(TASK_TYPE::EXCHANGEWITHDRAWTASK) {}
};
constexpr auto describe(Tag<ExchangeWithdrawTask>) {
    return record("ExchangeWithdrawTask", base<Task>("task"), member("exchangeid", &ExchangeWithdrawTask::exchangeid),
                  member("item_type_name", &ExchangeWithdrawTask::item_type_name),
                  member("amount", &ExchangeWithdrawTask::amount));
}
