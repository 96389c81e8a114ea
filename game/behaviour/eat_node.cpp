// The eat leaf: the worker eats one bread of the eat task's stack.
#include <algorithm>

#include "engine/assert.h"
#include "game/behaviour/behaviour_leaves.h"
#include "game/entity/elf.h"
#include "game/item/item_pool.h"
#include "game/simulation/committed_change_journal.h"
#include "game/task/eat_task.h"

namespace {

constexpr f32 hunger_per_bread = 50.0f;
constexpr f32 full_hunger = 100.0f;

}  // namespace

BehaviourReturnType update_eat_node(Elf& elf, Task* task) {
    if (task == nullptr || task->task_type != TASK_TYPE::EATTASK) return BehaviourReturnType::FAILURE;
    const EatTask& eat = static_cast<const EatTask&>(*task);
    ItemStack* stack = get_item(eat.itemid);
    if (eat.target_elf_id != elf.id || stack == nullptr || stack->item_type != ITEM_TYPE::BREAD ||
        stack->owner_id != elf.owner_id || eat.owner_id != elf.owner_id) {
        return BehaviourReturnType::FAILURE;
    }
    elf.state = ELF_STATE::EATING;
    clear_item_state(*stack, ITEM_STATE::RESERVED);
    if (stack->count > 1) {
        stack->count -= 1;
    } else {
        set_item_state(*stack, ITEM_STATE::DESTROYED);  // the count stays 1
    }
    bump_item_revision(stack);
    const bool recorded = record_item_committed_change(stack, has_item_state(*stack, ITEM_STATE::DESTROYED)
                                                                  ? CommittedWorldOperation::DESTROY
                                                                  : CommittedWorldOperation::UPDATE);
    ASSERT(recorded, "eat consume publication failed stack=%", stack->id);
    elf.hunger = std::min(full_hunger, elf.hunger + hunger_per_bread);
    return BehaviourReturnType::SUCCESS;
}
