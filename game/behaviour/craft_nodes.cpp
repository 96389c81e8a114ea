// The craft leaves: SetRecipe starts the craft cycle of the task's workshop (recipe loaded, inputs
// taken, CRAFTING) and Craft works it until the outputs are made. The cycle itself, with its
// refusals, rollbacks and journal records, belongs to the workshop
// (game/production/workshop_craft.h).
#include "game/behaviour/behaviour_leaves.h"
#include "game/block/block_lookups.h"
#include "game/entity/elf.h"
#include "game/production/workshop.h"
#include "game/production/workshop_craft.h"
#include "game/task/craft_task.h"

// SetRecipe leaves the worker's state alone.
BehaviourReturnType update_setrecipe_node(Elf& elf, Task* task) {
    (void)elf;
    CraftTask* craft = task_of_kind<CraftTask>(task, TASK_TYPE::CRAFTTASK);
    if (craft == nullptr) return BehaviourReturnType::FAILURE;
    Workshop* workshop = get_workshop_from_chunk(craft->location, craft->workshopid);
    if (workshop == nullptr) return BehaviourReturnType::FAILURE;
    return start_workshop_craft(workshop, craft->item_type, craft->craftorderid) ? BehaviourReturnType::SUCCESS
                                                                                 : BehaviourReturnType::FAILURE;
}

BehaviourReturnType update_craft_node(Elf& elf, Task* task, f32 dt) {
    CraftTask* craft = task_of_kind<CraftTask>(task, TASK_TYPE::CRAFTTASK);
    if (craft == nullptr) return BehaviourReturnType::FAILURE;
    Workshop* workshop = get_workshop_from_chunk(craft->location, craft->workshopid);
    if (workshop == nullptr) return BehaviourReturnType::FAILURE;
    if (workshop->workshopstate != WORKSHOP_STATE::CRAFTING || !workshop->has_active_recipe) {
        return BehaviourReturnType::FAILURE;
    }
    elf.state = ELF_STATE::CRAFTING;
    switch (work_workshop_craft(workshop, elf.abilities.crafting, dt, craft->craftorderid)) {
        case CraftWorkResult::WORKING:
            return BehaviourReturnType::RUNNING;
        case CraftWorkResult::FINISHED:
            return BehaviourReturnType::SUCCESS;
        case CraftWorkResult::FAILED:
            break;
    }
    return BehaviourReturnType::FAILURE;
}
