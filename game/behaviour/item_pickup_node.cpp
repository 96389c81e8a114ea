// The pickup leaf: takes a haul task's stack into the worker's inventory, one stack at a time.
#include "engine/log.h"
#include "game/behaviour/behaviour_leaves.h"
#include "game/entity/elf.h"
#include "game/entity/elf_queries.h"
#include "game/item/item_move.h"
#include "game/item/item_pool.h"
#include "game/task/task_kinds.h"
#include "game/world/tile_geometry.h"

namespace {

constexpr auto failure = BehaviourReturnType::FAILURE;
constexpr auto success = BehaviourReturnType::SUCCESS;

}  // namespace

BehaviourReturnType update_itempickup_node(Elf& elf, Task* task) {
    elf.state = ELF_STATE::HAULING;
    if (task == nullptr) return failure;
    item_id stack_id{};
    switch (task->task_type) {
        case TASK_TYPE::STOCKPILEHAULTASK:
            stack_id = static_cast<StockpileHaulTask*>(task)->itemid;
            break;
        case TASK_TYPE::BUILDSITEHAULTASK:
            stack_id = static_cast<BuildsiteHaulTask*>(task)->itemid;
            break;
        case TASK_TYPE::CRAFTHAULTASK:
            stack_id = static_cast<CraftHaulTask*>(task)->itemid;
            break;
        case TASK_TYPE::EXCHANGEDEPOSITTASK: {
            const auto* deposit = static_cast<ExchangeDepositTask*>(task);
            const ItemStack* stack = get_item(deposit->itemid);
            if (stack == nullptr || stack->owner_id != deposit->owner_id) return failure;
            stack_id = deposit->itemid;
            break;
        }
        default:
            return failure;
    }
    if (task->task_type != TASK_TYPE::EXCHANGEDEPOSITTASK && get_item(stack_id) == nullptr) {
        log_warning(TASKS, "haul.pickup failed: missing stack task=% stack=% type=%", task->id, stack_id,
                    task->task_type);
        return failure;
    }
    if (elf_has_cargo(&elf)) return failure;  // one stack at a time
    return transfer_item_between_owners(stack_id, entity_item_owner(elf.id), world_to_tile(elf.p)) ? success : failure;
}
