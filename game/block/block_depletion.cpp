// Felling and depletion: a tree or ore deposit that an elf worker worked out (no health left, a
// producer set) turns into items on its tile for that player, is recorded as production and is
// marked DESTROYED; the consumers of its DESTROY change take it out of the world.
#include "engine/assert.h"
#include "engine/log.h"
#include "game/block/block_model.h"
#include "game/block/block_update.h"
#include "game/block/iron_ore.h"
#include "game/block/tree.h"
#include "game/economy/economic_production_recording.h"
#include "game/item/iron_ore_item.h"
#include "game/item/item_pool.h"
#include "game/item/item_slot_storage.h"
#include "game/item/log.h"
#include "game/simulation/committed_change_journal.h"
#include "game/task/idle_elf_wake.h"
#include "game/world/tilemap.h"
#include "game/world/world_lock.h"

namespace {

bool worked_out(const Block& block, player_id producer) {
    return block.health <= 0 && producer != player_id{};
}

// Journals the items, the production and the destroy, in that order; answers whether the items'
// change was recorded and whether all three were.
struct DepletionRecord {
    bool items = false;
    bool all = false;
};

template <class Worked>
DepletionRecord record_depletion(Worked& block, const ItemSpawnResult& spawn, ITEM_TYPE yield,
                                 ECONOMIC_PRODUCTION_KIND kind) {
    DepletionRecord recorded;
    recorded.items = record_item_spawn_committed_change(spawn);
    EconomicProductionEvent event{};
    event.producer_id = block.economic_producer_id;
    event.game_created = -1.0;
    event.location = block.pos;
    event.kind = kind;
    event.source_id = block.id.value;
    economy_event_add_line(&event, yield, block.material, ECONOMIC_FLOW_DIRECTION::OUTPUT);
    const economic_event_id event_id = record_economic_production_event(get_chunk_group(block.pos), event);
    add_block_state(block, BLOCK_STATE::DESTROYED);
    const bool destroy_recorded = record_block_committed_change(&block, CommittedWorldOperation::DESTROY);
    recorded.all = recorded.items && event_id != economic_event_id{} && destroy_recorded;
    return recorded;
}

// What the information line shows of the stack the goods went to.
struct SpawnedStack {
    ItemStack* stack = nullptr;
    s64 count = -1;
    ItemOwner owner{};
    world_tile slot_pos{};
};

SpawnedStack look_up_spawned_stack(item_id id) {
    SpawnedStack found;
    found.stack = get_item(id);
    if (found.stack != nullptr) found.count = found.stack->count;
    if (const ItemSlot* slot = get_item_slot(id)) {
        found.owner = slot->owner;
        found.slot_pos = slot->pos;
    }
    return found;
}

}  // namespace

bool update_block(Tree& tree, f32) {
    // An elf worker of another group may be working this tree; the felling also reaches the
    // world-wide item tables and the task managers.
    WorldLock lock;
    if (!worked_out(tree, tree.economic_producer_id)) return false;
    const ItemSpawnResult spawn = spawn_log(tree.pos, tree.material, tree.economic_producer_id);
    if (!spawn.ok) {
        log_warning(ITEMS, "item.spawn_from_tree failed tree=% pos=% material=% error=%", tree.id, tree.pos,
                    tree.material, spawn.error);
        return true;
    }
    const DepletionRecord recorded = record_depletion(tree, spawn, ITEM_TYPE::LOG, ECONOMIC_PRODUCTION_KIND::HARVEST);
    ASSERT(recorded.all, "Tree depletion commit publication failed tree=% stack=%", tree.id, spawn.id);
    const SpawnedStack stack = look_up_spawned_stack(spawn.id);
    log_info(ITEMS, "item.spawn_from_tree tree=% pos=% material=% stack=% count=% owner=% slot_pos=%", tree.id,
             tree.pos, tree.material, spawn.id, stack.count, stack.owner, stack.slot_pos);
    // Hauls that found no logs wait out a delay; new logs end it for them now.
    if (stack.stack != nullptr) notify_idle_korbu_of_available_item(ITEM_TYPE::LOG);
    return false;
}

bool update_block(IronOre& ore, f32) {
    WorldLock lock;
    if (!worked_out(ore, ore.economic_producer_id)) return false;
    const ItemSpawnResult spawn = spawn_iron_ore_item(ore.pos, ore.material, ore.economic_producer_id);
    if (!spawn.ok) {
        log_warning(ITEMS, "item.spawn_from_ore failed ore=% pos=% material=% error=%", ore.id, ore.pos, ore.material,
                    spawn.error);
        return true;
    }
    const DepletionRecord recorded =
        record_depletion(ore, spawn, ITEM_TYPE::IRONOREITEM, ECONOMIC_PRODUCTION_KIND::MINING);
    ASSERT(recorded.items, "Ore item commit publication failed ore=% stack=%", ore.id, spawn.id);
    ASSERT(recorded.all, "Ore depletion commit publication failed ore=% stack=%", ore.id, spawn.id);
    const SpawnedStack stack = look_up_spawned_stack(spawn.id);
    log_info(ITEMS, "item.spawn_from_ore ore=% pos=% material=% stack=% operation=% count=% owner=% slot_pos=%", ore.id,
             ore.pos, ore.material, spawn.id, spawn.operation, stack.count, stack.owner, stack.slot_pos);
    return false;
}
