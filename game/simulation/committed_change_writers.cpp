// The writers of the committed-change journal, one per object kind: each adjusts the object's
// revision, picks the journal of the object's group and records the change.
#include <optional>

#include "game/block/block.h"
#include "game/economy/player_contract.h"
#include "game/entity/entity.h"
#include "game/item/item_pool.h"
#include "game/item/item_spawn_result.h"
#include "game/item/item_stack.h"
#include "game/production/craft_order.h"
#include "game/production/stockpile.h"
#include "game/production/workshop.h"
#include "game/simulation/committed_change_journal.h"
#include "game/simulation/entity_storage_port.h"
#include "game/simulation/player.h"
#include "game/task/task.h"
#include "game/world/chunk.h"
#include "game/world/chunk_group.h"
#include "game/world/group_membership.h"
#include "game/world/tilemap.h"

namespace {

u64 contract_change_counter = 1;

// A group thread records into its own group's journal whatever the object (see the header); the
// main thread into the journal of the object's group, or the host's when it has none.
CommittedChangeJournal* journal_of(const ChunkGroup* group) {
    if (CommittedChangeJournal* own = group_scope_journal()) return own;
    if (group != nullptr && group->committed_changes) return group->committed_changes.get();
    return &host_change_journal();
}

const ChunkGroup* group_of_tile(world_tile tile) {
    // A group thread records into its own journal whatever the tile, so the chunk is not looked up.
    if (group_scope_journal() != nullptr) return nullptr;
    const Chunk* chunk = get_chunk_of_tile(tile);
    return chunk == nullptr ? nullptr : chunk->group;
}

const ChunkGroup* group_of_entity(entity_id id) {
    if (group_scope_journal() != nullptr) return nullptr;  // as for a tile
    const auto entry = tilemap.entity_groups.find(id);
    return entry == tilemap.entity_groups.end() ? nullptr : find_active_chunk_group(entry->second);
}

// 0 becomes 1; an UPDATE then raises it by one.
u64 raise_revision(u64& revision, CommittedWorldOperation operation) {
    if (revision == 0) revision = 1;
    if (operation == CommittedWorldOperation::UPDATE) revision = next_revision(revision);
    return revision;
}

u64 settle_revision(u64& revision) {
    if (revision == 0) revision = 1;
    return revision;
}

bool record(const ChunkGroup* group, CommittedWorldObjectKind kind, CommittedWorldOperation operation, u64 id,
            u64 revision, u64 scope_id = 0) {
    return record_committed_world_change(journal_of(group), {kind, operation, id, revision, scope_id});
}

std::optional<CommittedWorldOperation> spawn_operation(ItemSpawnOperation operation) {
    switch (operation) {
        case ItemSpawnOperation::CREATE:
            return CommittedWorldOperation::CREATE;
        case ItemSpawnOperation::UPDATE:
            return CommittedWorldOperation::UPDATE;
        default:
            return std::nullopt;
    }
}

}  // namespace

bool record_block_committed_change(Block* block, CommittedWorldOperation operation) {
    if (block == nullptr || operation == CommittedWorldOperation::NONE) return false;
    const u64 revision = raise_revision(block->revision, operation);
    return record(group_of_tile(block->pos), CommittedWorldObjectKind::BLOCK, operation, block->id.value, revision);
}

bool record_item_committed_change(ItemStack* stack, CommittedWorldOperation operation) {
    if (stack == nullptr || operation == CommittedWorldOperation::NONE) return false;
    const u64 revision = settle_revision(stack->revision);
    const ChunkGroup* group = nullptr;
    if (group_scope_journal() == nullptr) {  // as for a tile
        const std::optional<ItemLocator> locator = get_item_locator(stack->id);
        if (locator) group = find_active_chunk_group(locator->pool_id);
    }
    return record(group, CommittedWorldObjectKind::ITEM, operation, stack->id.value, revision);
}

bool record_item_spawn_committed_change(const ItemSpawnResult& result) {
    if (!result.ok) return false;
    const std::optional<CommittedWorldOperation> operation = spawn_operation(result.operation);
    if (!operation) return false;
    ItemStack* stack = get_item_raw(result.id);
    if (stack == nullptr) return false;
    if (result.revision != 0 && stack->revision != result.revision) return false;
    return record_item_committed_change(stack, *operation);
}

bool record_entity_committed_change(Entity* entity, CommittedWorldOperation operation) {
    if (entity == nullptr || operation == CommittedWorldOperation::NONE) return false;
    if (operation != CommittedWorldOperation::DESTROY) synchronize_authoritative_entity_item_positions(entity);
    const u64 revision = raise_revision(entity->revision, operation);
    return record(group_of_entity(entity->id), CommittedWorldObjectKind::ENTITY, operation, entity->id.value, revision);
}

bool record_task_committed_change(Task* task, CommittedWorldOperation operation, entity_id fallback_elf) {
    if (task == nullptr || operation == CommittedWorldOperation::NONE) return false;
    const u64 revision = raise_revision(task->revision, operation);
    const entity_id elf = task->assigned_elf_id.value != 0 ? task->assigned_elf_id : fallback_elf;
    const ChunkGroup* group = elf.value != 0 ? group_of_entity(elf) : nullptr;
    return record(group, CommittedWorldObjectKind::TASK, operation, task->id.value, revision);
}

bool record_task_tree_committed_change(task_id root, CommittedWorldOperation operation, u64 revision) {
    return record(nullptr, CommittedWorldObjectKind::TASK_TREE, operation, root.value, revision);
}

bool record_stockpile_committed_change(Stockpile* stockpile, CommittedWorldOperation operation) {
    if (stockpile == nullptr || operation == CommittedWorldOperation::NONE) return false;
    const u64 revision = settle_revision(stockpile->revision);
    return record(group_of_tile(stockpile->start), CommittedWorldObjectKind::STOCKPILE, operation, stockpile->id.value,
                  revision);
}

bool record_craft_order_committed_change(Workshop* workshop, CraftOrder* order, CommittedWorldOperation operation) {
    if (workshop == nullptr || order == nullptr || operation == CommittedWorldOperation::NONE) return false;
    const u64 revision = raise_revision(order->revision, operation);
    return record(group_of_tile(workshop->pos), CommittedWorldObjectKind::CRAFT_ORDER, operation, order->id.value,
                  revision, workshop->id.value);
}

bool record_player_contract_committed_change(PlayerContract* contract, CommittedWorldOperation operation) {
    if (contract == nullptr || operation == CommittedWorldOperation::NONE) return false;
    // A refused record (id 0) still uses up a revision: the counter only orders changes.
    const u64 revision = next_contract_change_revision();
    return record(nullptr, CommittedWorldObjectKind::PLAYER_CONTRACT, operation, contract->id.value, revision);
}

bool record_player_timetable_committed_change(Player* player) {
    if (player == nullptr || player->id.value == 0) return false;
    const u64 revision = settle_revision(player->timetable_revision);
    return record(nullptr, CommittedWorldObjectKind::PLAYER_TIMETABLE, CommittedWorldOperation::UPDATE,
                  player->id.value, revision);
}

u64 next_contract_change_revision() {
    const u64 revision = contract_change_counter;
    contract_change_counter = next_revision(contract_change_counter);
    return revision;
}

void reset_contract_change_revision() {
    contract_change_counter = 1;
}
