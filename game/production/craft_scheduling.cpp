#include "game/production/craft_scheduling.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "engine/assert.h"
#include "game/block/block_model.h"
#include "game/block/block_storage.h"
#include "game/item/item_count.h"
#include "game/production/recipe.h"
#include "game/production/workshop.h"
#include "game/simulation/committed_change_journal.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/task/craft_haul_task.h"
#include "game/task/craft_task.h"
#include "game/task/idle_elf_wake.h"
#include "game/task/task_manager.h"
#include "game/task/task_storage.h"
#include "game/world/chunk.h"
#include "game/world/simulation_time.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"

namespace {

bool order_waiting(const CraftOrder& order, f64 now) {
    if (order.state != CRAFT_ORDER_STATE::NONE || order.type == CRAFT_ORDER_TYPE::NONE) return false;
    if (order.type == CRAFT_ORDER_TYPE::MANY && order.amount < 1) return false;
    return !craft_order_retry_pending(order.id, now);
}

bool workshop_schedulable(const Workshop& workshop) {
    return !block_has_state(workshop, BLOCK_STATE::DESTROYED) && !block_has_state(workshop, BLOCK_STATE::BUILDING) &&
           workshop.workshopstate == WORKSHOP_STATE::IDLE;
}

// Whether the workshop got a tree this call.
bool schedule_workshop(Workshop& workshop, f64 now) {
    for (CraftOrder& order : workshop.orders) {
        if (!order_waiting(order, now)) continue;
        Player* player = get_player(workshop.owner_id);
        if (player == nullptr || !player->task_manager) return false;
        CraftTask* root = create_authoritative_craft_task_tree(player, &workshop, &order);
        if (root == nullptr) return false;
        const task_id root_id = root->id;
        order.state = CRAFT_ORDER_STATE::INPROGRESS;
        const bool order_ok = record_craft_order_committed_change(&workshop, &order, CommittedWorldOperation::UPDATE);
        const bool tree_ok = record_task_tree_committed_change(root_id, CommittedWorldOperation::CREATE, 1);
        ASSERT(order_ok && tree_ok, "craft scheduling publication failed workshop=% order=% task=%", workshop.id.value,
               order.id.value, root_id.value);
        notify_idle_elf_of_new_task(player);
        return true;
    }
    return false;
}

}  // namespace

namespace {

s64 schedule_chunk_workshops(Chunk& chunk, f64 now) {
    s64 count = 0;
    if (chunk.generation_state != ChunkGenerationState::READY || !chunk.blocks) return 0;
    stored_workshops(*chunk.blocks).for_each([&](Workshop& workshop, auto) {
        if (workshop_schedulable(workshop) && schedule_workshop(workshop, now)) ++count;
    });
    return count;
}

// The slots in the world store of the chunks whose storages hold workshops, ascending, so they are
// visited in the order a walk over every chunk would take. False when a storage is not found as the
// storage of the chunk holding its first workshop's tile: then only that walk is sure to be right.
bool chunks_with_workshops(std::vector<u32>& slots) {
    static std::vector<BlockStorage*> storages;  // kept from frame to frame, as `slots` is
    collect_storages_with_workshops(storages);
    slots.clear();
    for (BlockStorage* storage : storages) {
        const Workshop* first = nullptr;
        stored_workshops(*storage).walk_until([&](Workshop& workshop, auto) {
            first = &workshop;
            return true;
        });
        if (first == nullptr) return false;
        const auto found = tilemap.chunk_table.find(chunk_key_of_tile(first->pos, 0));
        if (found == tilemap.chunk_table.end()) return false;
        const std::unique_ptr<Chunk>& chunk = tilemap.chunks[found->second];
        if (!chunk || chunk->blocks.get() != storage) return false;
        slots.push_back(found->second);
    }
    std::sort(slots.begin(), slots.end());
    return true;
}

}  // namespace

s64 schedule_authoritative_workshop_crafts() {
    s64 count = 0;
    const f64 now = simulation_seconds();
    static std::vector<u32> slots;
    if (chunks_with_workshops(slots)) {
        for (const u32 slot : slots) count += schedule_chunk_workshops(*tilemap.chunks[slot], now);
        return count;
    }
    for (const std::unique_ptr<Chunk>& chunk : tilemap.chunks) {
        if (chunk) count += schedule_chunk_workshops(*chunk, now);
    }
    return count;
}

CraftTask* create_authoritative_craft_task_tree(Player* player, Workshop* workshop, const CraftOrder* order) {
    if (player == nullptr || !player->task_manager || workshop == nullptr || order == nullptr) return nullptr;
    const Recipe* recipe = find_recipe_by_output(order->item_type);
    if (recipe == nullptr || recipe->workshop_type != workshop->type) return nullptr;
    TaskManager* manager = player->task_manager.get();
    CraftTask craft;
    init_task_header(craft, player->id, task_id{});
    craft.location = workshop->pos;
    craft.workshopid = workshop->id;
    craft.craftorderid = order->id;
    craft.item_type = order->item_type;
    CraftTask* root = task_add_root(manager, std::move(craft));
    if (root == nullptr) return nullptr;
    const task_id root_id = root->id;
    std::array<RecipeInputNeed, recipe_row_limit> needs{};
    const s32 count = recipe_input_needs(*recipe, needs);
    for (s32 i = 0; i < count; ++i) {
        const RecipeInputNeed& need = needs[static_cast<std::size_t>(i)];
        const s64 short_by = need.amount - sum_items_of_type_in_storage(&workshop->item_slots, need.item_type);
        if (short_by <= 0) continue;
        CraftHaulTask haul;
        init_task_header(haul, player->id, root_id);
        haul.location = workshop->pos;
        haul.haul_state = HAUL_STATE::START;
        haul.workshopid = workshop->id;
        haul.item_type = need.item_type;
        haul.itemamount = static_cast<s32>(short_by);
        if (task_add_child(manager, root_id, std::move(haul)) != nullptr) continue;
        CraftTask* stored_root = static_cast<CraftTask*>(find_task_in_storage_by_id(*manager->tasks, root_id));
        const bool undone = rollback_authoritative_craft_task_tree(manager, stored_root);
        ASSERT(undone, "craft task-tree rollback failed workshop=% order=%", workshop->id.value, order->id.value);
        return nullptr;
    }
    return static_cast<CraftTask*>(find_task_in_storage_by_id(*manager->tasks, root_id));
}

bool rollback_authoritative_craft_task_tree(TaskManager* manager, CraftTask* root) {
    if (manager == nullptr || !manager->tasks || root == nullptr) return false;
    const task_id root_id = root->id;
    const std::vector<task_id> children = root->children;
    bool ok = true;
    for (task_id child_id : children) {
        if (Task* child = find_task_in_storage_by_id(*manager->tasks, child_id)) child->children.clear();
        if (!remove_task_from_storage(*manager->tasks, child_id)) ok = false;
    }
    if (Task* stored = find_task_in_storage_by_id(*manager->tasks, root_id)) stored->children.clear();
    std::erase(manager->taskqueue, root_id);
    if (!remove_task_from_storage(*manager->tasks, root_id)) ok = false;
    return ok;
}
