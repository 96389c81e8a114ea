// Exchange deposits and withdrawals. Goods enter and leave an exchange only in elf workers' hands,
// so a request moves no goods: it checks the request, reserves what will move (the player's stacks
// in the world or in stockpiles for a deposit, the player's free goods at the exchange for a
// withdrawal), creates the root tasks that move it and publishes them. A request that fails leaves
// no trace; once its tasks exist the reservation belongs to them.
//
// Main thread only, in the command phase: the deposit selection reads and marks the item pools of
// every active chunk group, which is safe only while the group threads wait.
#pragma once

#include "engine/types.h"
#include "game/exchange/exchange_action_result.h"
#include "game/object/ids.h"
#include "game/object/object.h"

struct Exchange;
struct ExchangeDepositTask;
struct ExchangeWithdrawTask;
struct Player;
struct TaskManager;

// INVALID_REQUEST for a null exchange or player, an amount below 1, or a kind that is neither GOLD
// nor tradeable; TASK_CREATED when the tasks exist; otherwise INSUFFICIENT_ITEMS (gold included).
EXCHANGE_ACTION_RESULT exchange_request_deposit(Exchange* exchange, Player* player, ITEM_TYPE item_type, s64 amount);
// The same checks; TASK_CREATED, or INSUFFICIENT_GOLD for gold and INSUFFICIENT_ITEMS for the rest.
EXCHANGE_ACTION_RESULT exchange_request_withdraw(Exchange* exchange, Player* player, ITEM_TYPE item_type, s64 amount);

// Selects the player's free stacks of the kind lying in the world or in stockpiles (active groups
// in list order, each pool in pool order) until they cover the amount, reserves each selected
// stack whole, and makes one deposit task per stack for what is taken of it. False, nothing
// changed, when the stacks do not cover the amount or a task cannot be made.
bool create_exchange_deposit_tasks(Exchange* exchange, Player* player, ITEM_TYPE item_type, s64 amount);
// A queued root deposit task of `amount` of the stack; records nothing. Null for a null manager or
// exchange, stack id 0 or an amount below 1.
ExchangeDepositTask* create_exchange_deposit_task_unpublished(TaskManager* manager, const Exchange* exchange,
                                                              item_id stack, ITEM_TYPE item_type, s64 amount,
                                                              player_id owner);
// Reserves the amount of the player's free goods at the exchange and makes one withdrawal task for
// it; false, nothing changed, when the goods are short or the task cannot be made.
bool create_exchange_withdraw_task(Exchange* exchange, Player* player, ITEM_TYPE item_type, s64 amount);
ExchangeWithdrawTask* create_exchange_withdraw_task_unpublished(TaskManager* manager, const Exchange* exchange,
                                                                ITEM_TYPE item_type, s64 amount, player_id owner);
