#include "game/task/task_release.h"

#include "engine/assert.h"
#include "game/item/item_pool.h"
#include "game/item/item_slot_storage.h"
#include "game/item/item_spawn.h"
#include "game/item/item_stack.h"
#include "game/simulation/committed_change_journal.h"
#include "game/task/task.h"

void task_release_tool_claim(Task* task) {
    if (task == nullptr) return;
    ItemStack* tool = get_item(task->claimed_tool_id);
    if (tool != nullptr && has_item_state(*tool, ITEM_STATE::RESERVED)) {
        clear_item_state(*tool, ITEM_STATE::RESERVED);
        publish_item_state_update(tool);
    }
    task->claimed_tool_id = item_id{};
}

void task_release_carried_or_reserved_item(item_id item, world_tile fallback) {
    ItemStack* stack = get_item(item);
    if (stack == nullptr) return;
    const std::optional<ItemOwner> owner = get_item_owner(item);
    if (owner && owner->kind == OWNER_KIND::ENTITY) {
        (void)drop_entity_item_to_world(item, fallback);  // it unreserves and journals the move itself
        return;
    }
    if (!has_item_state(*stack, ITEM_STATE::RESERVED)) return;
    clear_item_state(*stack, ITEM_STATE::RESERVED);
    publish_item_state_update(stack);
}

void publish_item_state_update(ItemStack* stack) {
    if (stack == nullptr) return;
    bump_item_revision(stack);
    ASSERT(record_item_committed_change(stack, CommittedWorldOperation::UPDATE),
           "item state publication failed stack=%", stack->id.value);
}
