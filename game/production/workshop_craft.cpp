#include "game/production/workshop_craft.h"

#include <array>
#include <limits>

#include "engine/assert.h"
#include "engine/log.h"
#include "game/economy/economic_production_recording.h"
#include "game/item/item_move.h"
#include "game/item/item_pool.h"
#include "game/item/item_spawn.h"
#include "game/item/item_stack.h"
#include "game/production/recipe.h"
#include "game/production/workshop.h"
#include "game/production/workshop_craft_owner.h"
#include "game/simulation/committed_change_journal.h"
#include "game/world/tilemap.h"

namespace {

void record_craft_event(Workshop* workshop, ChunkGroup* group) {
    EconomicProductionEvent event;
    event.producer_id = workshop->owner_id;
    event.game_created = -1.0;
    event.location = workshop->pos;
    event.kind = ECONOMIC_PRODUCTION_KIND::CRAFTING;
    event.source_id = workshop->id.value;
    const Recipe& recipe = workshop->active_recipe;
    for (s32 i = 0; i < recipe.input_count; ++i) {
        const RecipeItemRow& row = recipe.inputs[static_cast<std::size_t>(i)];
        economy_event_add_line(&event, row.item_type, row.amount, ECONOMIC_FLOW_DIRECTION::INPUT);
    }
    for (s32 i = 0; i < recipe.output_count; ++i) {
        const RecipeItemRow& row = recipe.outputs[static_cast<std::size_t>(i)];
        economy_event_add_line(&event, row.item_type, row.amount, ECONOMIC_FLOW_DIRECTION::OUTPUT);
    }
    const economic_event_id id = record_economic_production_event(group, event);
    ASSERT(id.value != 0, "workshop economic event publication failed workshop=%", workshop->id.value);
}

// Each stack once, as a CREATE when any of its attaches made it.
void publish_outputs(const std::vector<ItemSpawnResult>& attached) {
    for (std::size_t i = 0; i < attached.size(); ++i) {
        bool seen = false;
        bool created = false;
        for (std::size_t j = 0; j < attached.size(); ++j) {
            if (attached[j].id != attached[i].id) continue;
            if (j < i) seen = true;
            if (attached[j].operation == ItemSpawnOperation::CREATE) created = true;
        }
        if (seen) continue;
        ItemStack* stack = get_item_raw(attached[i].id);
        const bool ok =
            stack != nullptr && record_item_committed_change(
                                    stack, created ? CommittedWorldOperation::CREATE : CommittedWorldOperation::UPDATE);
        ASSERT(ok, "workshop output commit publication failed stack=%", attached[i].id.value);
    }
}

}  // namespace

bool is_recipe_satisfied(const Workshop* workshop) {
    if (workshop == nullptr) return false;
    std::array<RecipeInputNeed, recipe_row_limit> needs{};
    const s32 count = recipe_input_needs(workshop->active_recipe, needs);
    for (s32 i = 0; i < count; ++i) {
        const RecipeInputNeed& need = needs[static_cast<std::size_t>(i)];
        if (sum_items_of_type_in_storage(&workshop->item_slots, need.item_type) < need.amount) return false;
    }
    return true;
}

bool consume_recipe_inputs(Workshop* workshop) {
    if (workshop == nullptr || !is_recipe_satisfied(workshop)) return false;
    std::vector<ItemConsumption> records;
    const Recipe& recipe = workshop->active_recipe;
    for (s32 i = 0; i < recipe.input_count; ++i) {
        const RecipeItemRow& row = recipe.inputs[static_cast<std::size_t>(i)];
        const s64 taken = consume_items_of_type_in_storage(&workshop->item_slots, row.item_type, row.amount, &records);
        if (taken != row.amount) {
            rollback_consumption(records);
            return false;
        }
    }
    for (const ItemConsumption& record : records) {
        ItemStack* stack = get_item_raw(record.stack_id);
        const bool ok = stack != nullptr && record_item_committed_change(stack, record.operation);
        ASSERT(ok, "workshop input commit publication failed stack=% operation=%", record.stack_id.value,
               record.operation);
    }
    record_block_committed_change(workshop, CommittedWorldOperation::UPDATE);
    return true;
}

void rollback_consumption(const std::vector<ItemConsumption>& records) {
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        ItemStack* stack = get_item_raw(it->stack_id);
        ASSERT(stack != nullptr, "workshop input rollback lost stack=%", it->stack_id.value);
        stack->count = it->previous_count;
        stack->state = it->previous_state;
        stack->revision = it->previous_revision;
    }
}

WorkshopOutputTile find_workshop_output_tile(const Workshop* workshop) {
    if (workshop == nullptr) return {};
    const ChunkGroup* group = get_chunk_group(workshop->pos);
    if (group == nullptr) return {};
    const world_tile at = workshop->pos;
    const std::array<world_tile, 4> neighbours{
        {{at.x + 1, at.y}, {at.x - 1, at.y}, {at.x, at.y + 1}, {at.x, at.y - 1}}};
    for (const world_tile tile : neighbours) {
        if (get_chunk_group(tile) == group && is_traversable(tile)) return {true, tile};
    }
    return {};
}

bool create_workshop_outputs(Workshop* workshop, world_tile drop_tile) {
    if (workshop == nullptr || !workshop->has_active_recipe) {
        log_warning(TASKS, "workshop.outputs failed: no active recipe workshop=%",
                    workshop == nullptr ? u64{0} : workshop->id.value);
        return false;
    }
    ChunkGroup* group = get_chunk_group(workshop->pos);
    if (group == nullptr || get_chunk_group(drop_tile) != group) {
        log_warning(TASKS, "workshop.outputs failed: invalid worker group workshop=% drop_pos=%", workshop->id.value,
                    drop_tile);
        return false;
    }
    std::vector<WorkshopOutputUndo> undo;
    std::vector<ItemSpawnResult> attached;
    const Recipe& recipe = workshop->active_recipe;
    for (s32 i = 0; i < recipe.output_count; ++i) {
        const RecipeItemRow& row = recipe.outputs[static_cast<std::size_t>(i)];
        if (row.item_type == ITEM_TYPE::NONE || row.amount < 1) {
            log_warning(TASKS, "workshop.outputs rejected invalid row workshop=% row=% item=% amount=%",
                        workshop->id.value, i, item_type_name(row.item_type), row.amount);
            rollback_outputs(undo);
            return false;
        }
        ItemStack made = create_item_stack(row.item_type, row.amount, item_id{}, workshop->owner_id);
        const item_id made_id = made.id;
        const ItemSpawnResult result = attach_item_to_world(group, &made, drop_tile);
        if (!result.ok) {
            log_warning(TASKS, "workshop.outputs failed: attach stack=% item=% amount=% workshop=% error=%",
                        made_id.value, item_type_name(row.item_type), row.amount, workshop->id.value, result.error);
            rollback_outputs(undo);
            return false;
        }
        const ItemStack* stack = get_item_raw(result.id);
        if (stack == nullptr) {
            rollback_outputs(undo);
            return false;
        }
        WorkshopOutputUndo entry{result.id, result.operation, 0, 0};
        if (result.operation == ItemSpawnOperation::UPDATE) {
            entry.previous_count = stack->count - row.amount;
            entry.previous_revision = stack->revision < 2 ? std::numeric_limits<u64>::max() : stack->revision - 1;
        }
        undo.push_back(entry);
        attached.push_back(result);
    }
    publish_outputs(attached);
    record_craft_event(workshop, group);
    return true;
}

void rollback_outputs(const std::vector<WorkshopOutputUndo>& records) {
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        if (it->operation == ItemSpawnOperation::CREATE) {
            ASSERT(remove_item_from_owner(it->stack_id), "workshop output rollback could not remove stack=%",
                   it->stack_id.value);
            continue;
        }
        ItemStack* stack = get_item_raw(it->stack_id);
        ASSERT(stack != nullptr, "workshop output rollback lost merged stack=%", it->stack_id.value);
        stack->count = it->previous_count;
        stack->revision = it->previous_revision;
    }
}

bool start_workshop_craft(Workshop* workshop, ITEM_TYPE product, craftorder_id order) {
    if (workshop == nullptr) return false;
    if (workshop->workshopstate == WORKSHOP_STATE::CRAFTING) {
        // A restored craft task finds its craft under way; no other order may take it over.
        const craftorder_id starter = workshop_craft_owner(workshop);
        const bool resumes = workshop->has_active_recipe && workshop->active_recipe.primary_output == product &&
                             (starter == order || starter.value == 0);
        if (resumes) set_workshop_craft_owner(workshop, order);
        return resumes;
    }
    if (workshop->workshopstate != WORKSHOP_STATE::IDLE) return false;
    const Recipe* recipe = find_recipe_by_output(product);
    if (recipe == nullptr) return false;
    workshop->active_recipe = *recipe;
    workshop->has_active_recipe = true;
    workshop->craft_progress = 0;
    set_workshop_craft_owner(workshop, order);
    // Without a tile for the products the inputs would be lost at the end of the work.
    if (!find_workshop_output_tile(workshop).found) return false;
    if (!is_recipe_satisfied(workshop) || !consume_recipe_inputs(workshop)) return false;
    workshop->workshopstate = WORKSHOP_STATE::CRAFTING;
    record_block_committed_change(workshop, CommittedWorldOperation::UPDATE);
    return true;
}

CraftWorkResult work_workshop_craft(Workshop* workshop, s32 crafting_ability, f32 dt_s, craftorder_id order) {
    if (workshop == nullptr || workshop->workshopstate != WORKSHOP_STATE::CRAFTING || !workshop->has_active_recipe) {
        return CraftWorkResult::FAILED;
    }
    const craftorder_id starter = workshop_craft_owner(workshop);
    if (starter.value != 0 && starter != order) return CraftWorkResult::FAILED;
    workshop->craft_progress += static_cast<f32>(crafting_ability) * dt_s;
    if (workshop->craft_progress < 1.0f) {
        record_block_committed_change(workshop, CommittedWorldOperation::UPDATE);
        return CraftWorkResult::WORKING;
    }
    workshop->craft_progress = 1.0f;
    workshop->workshopstate = WORKSHOP_STATE::IDLE;
    record_block_committed_change(workshop, CommittedWorldOperation::UPDATE);
    const WorkshopOutputTile drop = find_workshop_output_tile(workshop);
    if (!drop.found || !create_workshop_outputs(workshop, drop.tile)) return CraftWorkResult::FAILED;
    finish_craft_order_cycle(workshop, order);
    return CraftWorkResult::FINISHED;
}
