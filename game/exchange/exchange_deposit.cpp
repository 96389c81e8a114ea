#include "game/exchange/exchange_deposit.h"

#include <algorithm>

#include <string>
#include <vector>

#include "engine/assert.h"
#include "game/exchange/exchange.h"
#include "game/exchange/exchange_assets.h"
#include "game/exchange/exchange_change_records.h"
#include "game/item/item_pool.h"
#include "game/item/item_stack.h"
#include "game/simulation/committed_change_journal.h"
#include "game/simulation/player.h"
#include "game/task/exchange_deposit_task.h"
#include "game/task/exchange_withdraw_task.h"
#include "game/task/idle_elf_wake.h"
#include "game/task/task_manager.h"
#include "game/world/chunk_group.h"
#include "game/world/tilemap.h"

namespace {

// One stack chosen for a deposit and how much of it goes to the exchange.
struct DepositSelection {
    item_id stack{};
    s64 take = 0;
};

bool request_is_valid(const Exchange* exchange, const Player* player, ITEM_TYPE item_type, s64 amount) {
    if (exchange == nullptr || player == nullptr || amount < 1) return false;
    return item_type == ITEM_TYPE::GOLD || is_exchange_item_type(item_type);
}

// Goods carried by entities or held by workshops and exchanges are never taken.
bool is_depositable(const ItemStack& stack, const ItemPlacement& placement, player_id owner, ITEM_TYPE item_type) {
    if (placement.owner.kind != OWNER_KIND::CHUNK_GROUP && placement.owner.kind != OWNER_KIND::STOCKPILE) return false;
    if (stack.owner_id != owner || stack.item_type != item_type || stack.count < 1) return false;
    return !has_item_state(stack, ITEM_STATE::DESTROYED) && !has_item_state(stack, ITEM_STATE::RESERVED);
}

// The stacks that cover the amount, in visiting order (the active groups in order, each pool's
// stacks in pool order); empty when they do not. Only the pool's stacks of the kind are looked at,
// taken in pool order: a deposit costs the stacks of what it deposits, not the world's.
std::vector<DepositSelection> select_deposit_stacks(player_id owner, ITEM_TYPE item_type, s64 amount) {
    std::vector<DepositSelection> selection;
    s64 remaining = amount;
    thread_local std::vector<s64> eligible;
    for (const ChunkGroup* group : tilemap.active_groups) {
        const ItemPool* pool = get_item_pool(group->id);
        if (pool == nullptr) continue;
        eligible.clear();
        for (const s64 index : pool->stacks_by_kind[item_kind_slot(item_type)]) {
            const auto i = static_cast<std::size_t>(index);
            if (is_depositable(pool->stacks[i], pool->placements[i], owner, item_type)) eligible.push_back(index);
        }
        std::sort(eligible.begin(), eligible.end());
        for (std::size_t e = 0; e < eligible.size() && remaining > 0; ++e) {
            const ItemStack& stack = pool->stacks[static_cast<std::size_t>(eligible[e])];
            const s64 take = stack.count < remaining ? stack.count : remaining;
            selection.push_back({stack.id, take});
            remaining -= take;
        }
        if (remaining == 0) break;
    }
    if (remaining > 0) selection.clear();
    return selection;
}

void set_reserved(const std::vector<DepositSelection>& selection, bool reserved) {
    for (const DepositSelection& entry : selection) {
        ItemStack* stack = get_item_raw(entry.stack);
        ASSERT(stack != nullptr, "deposit stack % vanished while its tasks were made", entry.stack.value);
        if (reserved) {
            set_item_state(*stack, ITEM_STATE::RESERVED);
        } else {
            clear_item_state(*stack, ITEM_STATE::RESERVED);
        }
    }
}

void remove_created_tasks(TaskManager& manager, const std::vector<task_id>& created) {
    for (task_id id : created) {
        const Task* task = find_task_in_storage_by_id(*manager.tasks, id);
        if (task != nullptr) task_remove_from_storage(task);
    }
}

void publish_deposit(const Exchange* exchange, TaskManager& manager, const std::vector<task_id>& created,
                     const std::vector<DepositSelection>& selection) {
    for (task_id id : created)
        record_exchange_task_tree_created(exchange, find_task_in_storage_by_id(*manager.tasks, id));
    for (const DepositSelection& entry : selection) {
        ItemStack* stack = get_item_raw(entry.stack);
        bump_item_revision(stack);
        ASSERT(record_item_committed_change(stack, CommittedWorldOperation::UPDATE),
               "exchange deposit reservation publication failed stack=%", entry.stack.value);
    }
}

// The header and the exchange's address shared by both task kinds.
template <class K>
K exchange_task(const Exchange& exchange, ITEM_TYPE item_type, s64 amount, player_id owner) {
    K task;
    init_task_header(task, owner, task_id{});
    task.location = exchange.pos;
    task.exchangeid = exchange.id;
    task.item_type_name = std::string(item_type_name(item_type));
    task.amount = amount;
    return task;
}

}  // namespace

EXCHANGE_ACTION_RESULT exchange_request_deposit(Exchange* exchange, Player* player, ITEM_TYPE item_type, s64 amount) {
    if (!request_is_valid(exchange, player, item_type, amount)) return EXCHANGE_ACTION_RESULT::INVALID_REQUEST;
    return create_exchange_deposit_tasks(exchange, player, item_type, amount)
               ? EXCHANGE_ACTION_RESULT::TASK_CREATED
               : EXCHANGE_ACTION_RESULT::INSUFFICIENT_ITEMS;
}

EXCHANGE_ACTION_RESULT exchange_request_withdraw(Exchange* exchange, Player* player, ITEM_TYPE item_type, s64 amount) {
    if (!request_is_valid(exchange, player, item_type, amount)) return EXCHANGE_ACTION_RESULT::INVALID_REQUEST;
    if (create_exchange_withdraw_task(exchange, player, item_type, amount)) return EXCHANGE_ACTION_RESULT::TASK_CREATED;
    return item_type == ITEM_TYPE::GOLD ? EXCHANGE_ACTION_RESULT::INSUFFICIENT_GOLD
                                        : EXCHANGE_ACTION_RESULT::INSUFFICIENT_ITEMS;
}

bool create_exchange_deposit_tasks(Exchange* exchange, Player* player, ITEM_TYPE item_type, s64 amount) {
    if (exchange == nullptr || player == nullptr || !player->task_manager || !player->task_manager->tasks) return false;
    if (amount < 1) return false;
    TaskManager& manager = *player->task_manager;
    const std::vector<DepositSelection> selection = select_deposit_stacks(player->id, item_type, amount);
    if (selection.empty()) return false;
    set_reserved(selection, true);
    std::vector<task_id> created;
    for (const DepositSelection& entry : selection) {
        const ExchangeDepositTask* task = create_exchange_deposit_task_unpublished(&manager, exchange, entry.stack,
                                                                                   item_type, entry.take, player->id);
        if (task == nullptr) {
            remove_created_tasks(manager, created);
            set_reserved(selection, false);
            return false;
        }
        created.push_back(task->id);
    }
    publish_deposit(exchange, manager, created, selection);
    notify_idle_elf_of_new_task(player);
    return true;
}

ExchangeDepositTask* create_exchange_deposit_task_unpublished(TaskManager* manager, const Exchange* exchange,
                                                              item_id stack, ITEM_TYPE item_type, s64 amount,
                                                              player_id owner) {
    if (manager == nullptr || exchange == nullptr || stack.value == 0 || amount < 1) return nullptr;
    ExchangeDepositTask task = exchange_task<ExchangeDepositTask>(*exchange, item_type, amount, owner);
    task.haul_state = HAUL_STATE::START;
    task.itemid = stack;
    return task_add_root(manager, std::move(task));
}

bool create_exchange_withdraw_task(Exchange* exchange, Player* player, ITEM_TYPE item_type, s64 amount) {
    // A manager without storage would refuse the task only after the goods were reserved.
    if (exchange == nullptr || player == nullptr || !player->task_manager || !player->task_manager->tasks) return false;
    if (amount < 1) return false;
    if (!reserve_exchange_asset(exchange, player->id, item_type, amount)) return false;
    const ExchangeWithdrawTask* task =
        create_exchange_withdraw_task_unpublished(player->task_manager.get(), exchange, item_type, amount, player->id);
    if (task == nullptr) {
        release_exchange_asset(exchange, player->id, item_type, amount);
        return false;
    }
    record_exchange_task_tree_created(exchange, task);
    notify_idle_elf_of_new_task(player);
    return true;
}

ExchangeWithdrawTask* create_exchange_withdraw_task_unpublished(TaskManager* manager, const Exchange* exchange,
                                                                ITEM_TYPE item_type, s64 amount, player_id owner) {
    if (manager == nullptr || exchange == nullptr || amount < 1) return nullptr;
    return task_add_root(manager, exchange_task<ExchangeWithdrawTask>(*exchange, item_type, amount, owner));
}
