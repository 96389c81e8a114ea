#include "game/task/task_cancellation.h"

#include <vector>

#include "engine/assert.h"
#include "engine/log.h"
#include "game/block/block_lookups.h"
#include "game/entity/elf.h"
#include "game/entity/elf_sleep.h"
#include "game/exchange/exchange_assets.h"
#include "game/object/type_names.h"
#include "game/production/stockpile_hauling.h"
#include "game/production/workshop.h"
#include "game/simulation/committed_change_journal.h"
#include "game/simulation/entity_storage_port.h"
#include "game/simulation/task_storage_port.h"
#include "game/task/task_assignment.h"
#include "game/task/task_kinds.h"
#include "game/task/task_manager.h"
#include "game/task/task_release.h"
#include "game/task/task_seeking.h"
#include "game/world/simulation_time.h"

namespace {

template <class Haul>
void release_haul_stack(Haul& haul) {
    task_release_carried_or_reserved_item(haul.itemid, haul.location);
    haul.itemid = item_id{};
    haul.haul_state = HAUL_STATE::START;
}

void release_kind_payload(Task& task) {
    switch (task.task_type) {
        case TASK_TYPE::STOCKPILEHAULTASK: {
            auto& haul = static_cast<StockpileHaulTask&>(task);
            // A haul that never delivered frees its reserved slot, and its stack waits a while
            // before another haul is offered.
            if (haul.itemid.value != 0) {
                stockpile_haul_ended_without_delivery(haul.stockpileid, haul.location, haul.itemid,
                                                      simulation_seconds());
            }
            release_haul_stack(haul);
            break;
        }
        case TASK_TYPE::BUILDSITEHAULTASK: {
            auto& haul = static_cast<BuildsiteHaulTask&>(task);
            release_haul_stack(haul);
            haul.has_found_item = false;
            break;
        }
        case TASK_TYPE::CRAFTHAULTASK: {
            auto& haul = static_cast<CraftHaulTask&>(task);
            release_haul_stack(haul);
            haul.has_found_item = false;
            break;
        }
        case TASK_TYPE::EXCHANGEDEPOSITTASK:
            release_haul_stack(static_cast<ExchangeDepositTask&>(task));
            break;
        case TASK_TYPE::EXCHANGEWITHDRAWTASK: {
            const auto& withdraw = static_cast<const ExchangeWithdrawTask&>(task);
            if (Exchange* exchange = get_exchange_globally(withdraw.exchangeid)) {
                (void)release_exchange_asset(exchange, withdraw.owner_id, item_type_from_name(withdraw.item_type_name),
                                             withdraw.amount);
            }
            break;
        }
        case TASK_TYPE::EATTASK: {
            auto& eat = static_cast<EatTask&>(task);
            task_release_carried_or_reserved_item(eat.itemid, eat.location);
            eat.itemid = item_id{};
            break;
        }
        case TASK_TYPE::SLEEPTASK: {
            auto& sleep = static_cast<SleepTask&>(task);
            release_bed_sleep_claim(sleep.bedid, sleep.target_elf_id);
            sleep.bedid = block_id{};
            break;
        }
        default:
            break;
    }
}

// A craft tree that ends without its product hands its order back to the workshop's waiting
// orders, so the scheduling makes a new tree for it; a requeue or a pause does not come here.
void return_craft_order(const Task& task) {
    if (task.task_type != TASK_TYPE::CRAFTTASK) return;
    const auto& craft = static_cast<const CraftTask&>(task);
    if (Workshop* workshop = get_workshop_from_chunk(craft.location, craft.workshopid)) {
        fail_craft_order_cycle(workshop, craft.craftorderid);
    }
}

// Children in their list order, each after its own children; an id without a record is dropped.
void cancel_children(Task& task, std::string_view reason, entity_id resolved_elf) {
    const std::vector<task_id> children = task.children;  // each child unlinks itself as it goes
    for (task_id child_id : children) {
        if (Task* child = get_task(child_id)) {
            task_cancel_internal(child, reason, entity_id{}, true, resolved_elf, true);
            continue;
        }
        log_warning(TASKS, "task.cancel missing child id=% parent=% reason=%", child_id.value, task.id.value, reason);
        std::erase(task.children, child_id);
    }
}

}  // namespace

void task_cancel(Task* task, std::string_view reason, entity_id elf) {
    task_cancel_internal(task, reason, elf, false, entity_id{}, false);
}

void task_cancel_internal(Task* task, std::string_view reason, entity_id elf, bool stay_in_subtree,
                          entity_id fallback_elf, bool nested) {
    if (task == nullptr) return;
    const entity_id direct_elf = elf.value != 0 ? elf : task->assigned_elf_id;
    entity_id resolved_elf = direct_elf.value != 0 ? direct_elf : fallback_elf;
    if (resolved_elf.value == 0) resolved_elf = task_tree_assigned_elf(task);

    if (!stay_in_subtree && task->parent_id.value != 0) {
        if (Task* parent = get_task(task->parent_id)) {
            log_warning(TASKS, "task.cancel dependency id=% parent=% reason=%", task->id.value, parent->id.value,
                        reason);
            task_cancel_internal(parent, reason, entity_id{}, false, resolved_elf, false);
            return;
        }
    }
    cancel_children(*task, reason, resolved_elf);

    log_warning(TASKS, "task.cancel id=% type=% owner=% reason=%", task->id.value, task_type_name(task->task_type),
                task->owner_id.value, reason);
    task_cancel_payload(task);
    return_craft_order(*task);
    task_unlink_from_parent(task, resolved_elf);
    task->state = TASK_STATE::CANCELLED;
    note_task_offer_change(task);
    task_clear_elf_assignment(task, direct_elf, false, false);
    ASSERT(record_task_committed_change(task, CommittedWorldOperation::DESTROY, resolved_elf),
           "task cancellation publication failed task=%", task->id.value);

    if (nested || resolved_elf.value == 0) return;
    if (Elf* worker = get_elf(resolved_elf)) {
        elf_seek_task(worker);
        ASSERT(record_entity_committed_change(worker, CommittedWorldOperation::UPDATE),
               "task cancellation elf publication failed task=% elf=%", task->id.value, resolved_elf.value);
    }
}

void task_cancel_payload(Task* task) {
    if (task == nullptr) return;
    task_release_tool_claim(task);
    release_kind_payload(*task);
}
