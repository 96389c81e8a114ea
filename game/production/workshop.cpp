#include "game/production/workshop.h"

#include <atomic>
#include <mutex>

#include <boost/unordered/unordered_flat_map.hpp>

#include "engine/assert.h"
#include "game/block/block_lookups.h"
#include "game/block/block_materials.h"
#include "game/block/block_model.h"
#include "game/block/block_removal.h"
#include "game/block/block_spawn.h"
#include "game/item/item_move.h"
#include "game/production/workshop_craft_owner.h"
#include "game/simulation/committed_change_journal.h"
#include "game/world/simulation_time.h"
#include "game/world/tilemap.h"

namespace {

std::atomic<s64> live_craft_orders{0};

// Which order started each workshop's craft, and until when a failed order waits. Touched by the
// main thread outside the window and by crafting elf workers (under the world mutex) inside it;
// the mutex keeps the tables whole if two threads ever meet here.
std::mutex craft_tables_mutex;
boost::unordered_flat_map<block_id, craftorder_id, std::hash<block_id>> craft_owners;
boost::unordered_flat_map<craftorder_id, f64, std::hash<craftorder_id>> craft_retry_until;

void clear_craft(Workshop* workshop) {
    workshop->active_recipe = Recipe{};
    workshop->has_active_recipe = false;
    workshop->craft_progress = 0;
    std::lock_guard lock(craft_tables_mutex);
    craft_owners.erase(workshop->id);
}

void destroy_order(Workshop* workshop, CraftOrder* order) {
    const craftorder_id id = order->id;
    record_craft_order_committed_change(workshop, order, CommittedWorldOperation::DESTROY);
    workshop_remove_craft_order(workshop, id);
}

void return_order(Workshop* workshop, CraftOrder* order) {
    order->state = CRAFT_ORDER_STATE::NONE;
    record_craft_order_committed_change(workshop, order, CommittedWorldOperation::UPDATE);
}

}  // namespace

s64 live_craft_order_count() {
    return live_craft_orders.load(std::memory_order_relaxed);
}

void note_craft_order_created() {
    live_craft_orders.fetch_add(1, std::memory_order_relaxed);
}

void reset_live_craft_order_count() {
    live_craft_orders.store(0, std::memory_order_relaxed);
}

craftorder_id workshop_craft_owner(const Workshop* workshop) {
    if (workshop == nullptr) return craftorder_id{};
    std::lock_guard lock(craft_tables_mutex);
    auto found = craft_owners.find(workshop->id);
    return found == craft_owners.end() ? craftorder_id{} : found->second;
}

void set_workshop_craft_owner(const Workshop* workshop, craftorder_id order) {
    if (workshop == nullptr) return;
    std::lock_guard lock(craft_tables_mutex);
    craft_owners.insert_or_assign(workshop->id, order);
}

BlockSpawnResult spawn_workshop(player_id owner, world_tile tile, WORKSHOP_TYPE type) {
    const BlockSpawnSpec unnamed = make_block_spawn_spec<Workshop>(owner, tile);
    Chunk* chunk = get_chunk_of_tile(tile);
    if (chunk == nullptr) return block_spawn_failed(BlockSpawnError::MISSING_CHUNK);
    BlockSpawnSpec spec = unnamed;
    spec.id = next_block_id();
    Workshop workshop = create_block_from_spawn_spec<Workshop>(spec);
    workshop.type = type;
    needed_materials_workshop(workshop);
    return attach_block_to_world(chunk, std::move(workshop));
}

bool remove_workshop_from_world(world_tile tile, block_id id) {
    Workshop* workshop = get_workshop_from_chunk_raw(tile, id);
    if (workshop == nullptr) return false;
    ASSERT(workshop->orders.empty() && workshop->item_slots.slots.empty(), "cannot rollback populated Workshop id=%",
           id.value);
    workshop->orders = {};
    workshop->item_slots.slots = {};
    {
        std::lock_guard lock(craft_tables_mutex);
        craft_owners.erase(id);
    }
    return remove_block_from_world(tile, id);
}

void deinit_workshop_authoritative_runtime(Workshop* workshop) {
    if (workshop == nullptr) return;
    std::vector<ItemSlot>& slots = workshop->item_slots.slots;
    while (!slots.empty()) {
        // A removal that succeeds takes its slot out of the list itself.
        const std::size_t before = slots.size();
        const item_id stack = slots.back().stack_id;
        if (stack.value != 0) remove_item_from_owner(stack);
        if (slots.size() == before) slots.pop_back();
    }
    {
        std::lock_guard lock(craft_tables_mutex);
        for (const CraftOrder& order : workshop->orders) craft_retry_until.erase(order.id);
    }
    workshop->orders = {};
    workshop->item_slots.slots = {};
    clear_craft(workshop);
    workshop->workshopstate = WORKSHOP_STATE::NONE;
}

CraftOrder* workshop_find_craft_order(Workshop* workshop, craftorder_id id) {
    if (workshop == nullptr) return nullptr;
    for (CraftOrder& order : workshop->orders) {
        if (order.id == id) return &order;
    }
    return nullptr;
}

bool workshop_remove_craft_order(Workshop* workshop, craftorder_id id) {
    if (workshop == nullptr) return false;
    std::vector<CraftOrder>& orders = workshop->orders;
    for (std::size_t i = 0; i < orders.size(); ++i) {
        if (orders[i].id != id) continue;
        if (i + 1 != orders.size()) orders[i] = std::move(orders.back());
        orders.pop_back();
        live_craft_orders.fetch_sub(1, std::memory_order_relaxed);
        std::lock_guard lock(craft_tables_mutex);
        craft_retry_until.erase(id);
        return true;
    }
    return false;
}

void finish_craft_order_cycle(Workshop* workshop, craftorder_id id) {
    CraftOrder* order = workshop_find_craft_order(workshop, id);
    if (order == nullptr) return;
    clear_craft(workshop);
    switch (order->type) {
        case CRAFT_ORDER_TYPE::MANY:
            order->amount -= 1;
            if (order->amount < 1) {
                destroy_order(workshop, order);
            } else {
                return_order(workshop, order);
            }
            break;
        case CRAFT_ORDER_TYPE::INFINITE:
            return_order(workshop, order);
            break;
        case CRAFT_ORDER_TYPE::NONE:
            destroy_order(workshop, order);
            break;
        default:
            break;
    }
    record_block_committed_change(workshop, CommittedWorldOperation::UPDATE);
}

void fail_craft_order_cycle(Workshop* workshop, craftorder_id id) {
    CraftOrder* order = workshop_find_craft_order(workshop, id);
    if (order == nullptr) return;
    const craftorder_id starter = workshop_craft_owner(workshop);
    // A second order's failure must not end a craft that another order started.
    const bool owns_craft =
        starter == id || (starter.value == 0 && workshop->workshopstate != WORKSHOP_STATE::CRAFTING);
    if (owns_craft) {
        clear_craft(workshop);
        workshop->workshopstate = WORKSHOP_STATE::IDLE;
    }
    order->state = CRAFT_ORDER_STATE::NONE;
    {
        std::lock_guard lock(craft_tables_mutex);
        craft_retry_until.insert_or_assign(id, simulation_seconds() + craft_order_retry_delay_s);
    }
    record_craft_order_committed_change(workshop, order, CommittedWorldOperation::UPDATE);
    record_block_committed_change(workshop, CommittedWorldOperation::UPDATE);
}

bool craft_order_retry_pending(craftorder_id order, f64 now) {
    std::lock_guard lock(craft_tables_mutex);
    auto found = craft_retry_until.find(order);
    if (found == craft_retry_until.end()) return false;
    if (now < found->second) return true;
    craft_retry_until.erase(found);  // waited out: the table keeps only orders still waiting
    return false;
}

void reset_craft_order_retries() {
    std::lock_guard lock(craft_tables_mutex);
    craft_retry_until.clear();
    craft_owners.clear();
}
