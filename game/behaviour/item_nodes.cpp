// The item leaves: EquipTool takes the task's claimed tool into the worker's hands, and ItemDrop
// delivers a haul task's carried stack (a stockpile, a
// build site, a workshop, an exchange) or, under a withdrawal, takes goods out of an exchange.
// None checks distances: the walks before them in the tree bring the worker there.
#include <algorithm>
#include <string_view>
#include <vector>

#include "engine/log.h"
#include "game/behaviour/behaviour_leaves.h"
#include "game/behaviour/behaviour_trees.h"
#include "game/block/block_lookups.h"
#include "game/block/block_materials.h"
#include "game/entity/elf.h"
#include "game/exchange/exchange.h"
#include "game/exchange/exchange_delivery.h"
#include "game/item/item_move.h"
#include "game/item/item_pool.h"
#include "game/item/item_slot_storage.h"
#include "game/item/item_spawn.h"
#include "game/item/tool.h"
#include "game/object/type_names.h"
#include "game/production/stockpile.h"
#include "game/production/workshop.h"
#include "game/simulation/committed_change_journal.h"
#include "game/task/task_completion.h"
#include "game/task/task_kinds.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"

namespace {

constexpr auto failure = BehaviourReturnType::FAILURE;
constexpr auto success = BehaviourReturnType::SUCCESS;

world_tile worker_tile(const Elf& elf) {
    return world_to_tile(elf.p);
}

std::string_view kind_or_empty(const ItemStack* stack) {
    return stack == nullptr ? std::string_view("Empty") : item_type_name(stack->item_type);
}

BehaviourReturnType drop_at_stockpile(StockpileHaulTask& task) {
    ItemStack* stack = get_item(task.itemid);
    if (stack == nullptr || stack->item_type != ITEM_TYPE::LOG) {
        log_warning(TASKS, "stockpile.drop failed: invalid stack task=% stack=% expected=% got=%", task.id, task.itemid,
                    item_type_name(ITEM_TYPE::LOG), kind_or_empty(stack));
        return failure;
    }
    clear_item_state(*stack, ITEM_STATE::RESERVED);
    Stockpile* stockpile = get_stockpile(task.stockpileid);
    if (stockpile == nullptr) {
        log_warning(TASKS, "stockpile.drop failed: missing stockpile task=% stockpile=% stack=%", task.id,
                    task.stockpileid, task.itemid);
        return failure;
    }
    const ItemOwner owner = stockpile_item_owner(stockpile->id);
    if (!transfer_item_between_owners(task.itemid, owner, task.location)) return failure;
    const ItemSlot* slot = get_item_slot(task.itemid);
    if (slot == nullptr || !(slot->owner == owner)) return failure;
    task_mark_delivered_item(&task);
    return success;
}

bool held_by(item_id stack, const Elf& elf) {
    const std::optional<ItemOwner> owner = get_item_owner(stack);
    return owner && *owner == entity_item_owner(elf.id);
}

BehaviourReturnType drop_at_build_site(Elf& elf, BuildsiteHaulTask& task) {
    ItemStack* stack = get_item(task.itemid);
    if (stack == nullptr || stack->item_type != ITEM_TYPE::LOG || stack->count < 1 || !held_by(task.itemid, elf)) {
        log_warning(TASKS, "buildsite.drop failed: invalid stack task=% stack=% expected=% got=%", task.id, task.itemid,
                    item_type_name(ITEM_TYPE::LOG), kind_or_empty(stack));
        return failure;
    }
    Block* block = get_block_from_chunk(task.location, task.blockid);
    if (block == nullptr) {
        log_warning(TASKS, "buildsite.drop failed: missing block task=% block=% location=% stack=%", task.id,
                    task.blockid, task.location, task.itemid);
        return failure;
    }
    const s64 rest = consume_block_material(block, ITEM_TYPE::LOG, stack->count);
    if (rest > 0) {
        stack->count = rest;  // carried on, still reserved
    } else {
        stack->count = 0;
        set_item_state(*stack, ITEM_STATE::DESTROYED);
        clear_item_state(*stack, ITEM_STATE::RESERVED);
    }
    bump_item_revision(stack);
    record_item_committed_change(stack, has_item_state(*stack, ITEM_STATE::DESTROYED)
                                            ? CommittedWorldOperation::DESTROY
                                            : CommittedWorldOperation::UPDATE);
    record_block_committed_change(block, CommittedWorldOperation::UPDATE);
    return success;
}

BehaviourReturnType drop_at_workshop(CraftHaulTask& task) {
    Workshop* workshop = get_workshop_from_chunk(task.location, task.workshopid);
    ItemStack* stack = get_item(task.itemid);
    if (workshop == nullptr || stack == nullptr) {
        log_warning(TASKS, "craft.drop failed: missing reference task=% workshop=% stack=% location=%", task.id,
                    task.workshopid, task.itemid, task.location);
        return failure;
    }
    if (stack->item_type != task.item_type) {
        log_warning(TASKS, "craft.drop failed: wrong stack type task=% stack=% expected=% got=%", task.id, task.itemid,
                    item_type_name(task.item_type), item_type_name(stack->item_type));
        return failure;
    }
    clear_item_state(*stack, ITEM_STATE::RESERVED);
    if (!transfer_item_between_owners(task.itemid, workshop_item_owner(workshop->id), workshop->pos)) {
        log_warning(TASKS, "craft.drop failed: stack move failed task=% stack=% workshop=%", task.id, task.itemid,
                    workshop->id);
        return failure;
    }
    record_block_committed_change(workshop, CommittedWorldOperation::UPDATE);
    task_mark_delivered_item(&task);
    return success;
}

BehaviourReturnType deposit_at_exchange(const Elf& elf, ExchangeDepositTask& task) {
    Exchange* exchange = get_exchange_from_chunk(task.location, task.exchangeid);
    const ITEM_TYPE kind = item_type_from_name(task.item_type_name);
    if (!deposit_carried_stack_at_exchange(exchange, task.itemid, task.owner_id, kind, task.amount, worker_tile(elf))) {
        return failure;
    }
    task_mark_delivered_item(&task);
    return success;
}

// A refusal leaves the reservation whole for the task's cancellation to release, once.
BehaviourReturnType withdraw_from_exchange(const ExchangeWithdrawTask& task) {
    Exchange* exchange = get_exchange_from_chunk(task.location, task.exchangeid);
    if (exchange == nullptr) return failure;
    const ITEM_TYPE kind = item_type_from_name(task.item_type_name);
    const std::optional<world_tile> tile = find_worker_local_adjacent_traversable_tile(exchange->pos);
    if (!tile) return failure;
    return withdraw_exchange_goods_to_world(exchange, task.owner_id, kind, task.amount, *tile) ? success : failure;
}

}  // namespace

BehaviourReturnType update_equiptool_node(Elf& elf, Task* task) {
    if (task == nullptr) return failure;
    const item_id tool_id = task->claimed_tool_id;
    const ItemStack* tool = get_item(tool_id);
    if (tool == nullptr || tool->owner_id != elf.owner_id) return failure;
    if (item_tool_capability(tool->item_type, task->tool.action, task->tool.minimum_power) == nullptr) return failure;
    if (elf.equipped_tool_id.value != 0 && elf.equipped_tool_id != tool_id) {
        if (!drop_entity_item_to_world(elf.equipped_tool_id, worker_tile(elf))) return failure;
        elf.equipped_tool_id = item_id{};
    }
    // The drop may have moved stacks about in the pools: look the tool up again.
    ItemStack* held = get_item(tool_id);
    if (held == nullptr) return failure;
    clear_item_state(*held, ITEM_STATE::RESERVED);
    if (!transfer_item_between_owners(tool_id, entity_item_owner(elf.id), worker_tile(elf))) return failure;
    elf.equipped_tool_id = tool_id;
    task->claimed_tool_id = item_id{};
    record_entity_committed_change(&elf, CommittedWorldOperation::UPDATE);
    record_task_committed_change(task, CommittedWorldOperation::UPDATE, elf.id);
    return success;
}

BehaviourReturnType update_itemdrop_node(Elf& elf, Task* task) {
    elf.state = ELF_STATE::HAULING;
    if (task == nullptr) return failure;
    switch (task->task_type) {
        case TASK_TYPE::STOCKPILEHAULTASK:
            return drop_at_stockpile(static_cast<StockpileHaulTask&>(*task));
        case TASK_TYPE::BUILDSITEHAULTASK:
            return drop_at_build_site(elf, static_cast<BuildsiteHaulTask&>(*task));
        case TASK_TYPE::CRAFTHAULTASK:
            return drop_at_workshop(static_cast<CraftHaulTask&>(*task));
        case TASK_TYPE::EXCHANGEDEPOSITTASK:
            return deposit_at_exchange(elf, static_cast<ExchangeDepositTask&>(*task));
        case TASK_TYPE::EXCHANGEWITHDRAWTASK:
            return withdraw_from_exchange(static_cast<const ExchangeWithdrawTask&>(*task));
        default:
            return failure;
    }
}
