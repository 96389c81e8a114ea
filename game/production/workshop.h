// Workshop: the block kind where elf workers turn goods into products by recipe, with its craft
// orders, the recipe of the craft in progress and the inputs delivered to it. It belongs to the
// thread that owns its chunk.
#pragma once

#include <vector>

#include <boost/describe/enum.hpp>

#include "game/block/block.h"
#include "game/item/item_slot.h"
#include "game/production/craft_order.h"
#include "game/production/recipe.h"
#include "game/production/workshop_type.h"

enum class WORKSHOP_STATE : u8 {
    NONE = 0,      // not yet built, or released
    IDLE = 1,      // ready for a craft
    CRAFTING = 2,  // a craft's inputs are consumed and work is under way
};
BOOST_DESCRIBE_ENUM(WORKSHOP_STATE, NONE, IDLE, CRAFTING)

// active_recipe means something only while has_active_recipe is set.
struct Workshop : Block {
    WORKSHOP_TYPE type = WORKSHOP_TYPE::NONE;
    WORKSHOP_STATE workshopstate = WORKSHOP_STATE::NONE;
    std::vector<CraftOrder> orders;
    Recipe active_recipe{};  // a copy of the recipe of the craft in progress
    bool has_active_recipe = false;
    f32 craft_progress = 0;      // 0 to 1
    ItemSlotStorage item_slots;  // the delivered inputs; every slot's owner is this workshop

    Workshop() : Block(BLOCK_TYPE::WORKSHOP) {}
};
// The stored JSON of a workshop is written by its own code (the type, state, orders, the active
// recipe by its primary output and the progress), hence DbCustomJson on the block.
constexpr auto describe(Tag<Workshop>) {
    return record("Workshop", base<Block>("block", DbCustomJson), member("type", &Workshop::type),
                  member("workshopstate", &Workshop::workshopstate), member("orders", &Workshop::orders, JsonIgnore),
                  member("active_recipe", &Workshop::active_recipe, NoNetworking, JsonIgnore),
                  member("has_active_recipe", &Workshop::has_active_recipe),
                  member("craft_progress", &Workshop::craft_progress),
                  member("item_slots", &Workshop::item_slots, NoNetworking, JsonIgnore));
}

struct BlockSpawnResult;

// The live count of craft orders that exist: raised when an order is made, lowered when one is
// removed. Atomic, since the craft behaviour removes finished orders on the group threads.
s64 live_craft_order_count();
void note_craft_order_created();
// Back to 0 (the world reset).
void reset_live_craft_order_count();

// A new workshop building site of the type on the tile: BUILDING, NONE state, the type's logs
// needed. Refused with the world's code (MISSING_CHUNK before any id is taken). Main thread.
BlockSpawnResult spawn_workshop(player_id owner, world_tile tile, WORKSHOP_TYPE type);
// Takes back a workshop placed in the same command; false for none. One with orders or slots is a
// broken invariant. Main thread.
bool remove_workshop_from_world(world_tile tile, block_id id);
// Releases the slots (and their stacks), orders and craft when the chunk's contents are released;
// records nothing. Main thread.
void deinit_workshop_authoritative_runtime(Workshop* workshop);

// The order with that id, or null (also for no workshop).
CraftOrder* workshop_find_craft_order(Workshop* workshop, craftorder_id id);
// Moves the last order into its place (order not kept) and lowers the live count; false for none.
bool workshop_remove_craft_order(Workshop* workshop, craftorder_id id);

// After a successful craft of the order: the craft is cleared, and the order counts down (MANY),
// returns to NONE (INFINITE, or MANY with crafts left) or is destroyed. An unknown order changes
// nothing. Records the order's change and a BLOCK UPDATE.
void finish_craft_order_cycle(Workshop* workshop, craftorder_id order);
// After a craft tree of the order ended without its product: the order returns to NONE and may not
// be scheduled for `craft_order_retry_delay_s`. The workshop's craft is cleared (IDLE) only when
// this order started it, or when no order is known to have started it and it is not CRAFTING. An
// unknown order changes nothing.
void fail_craft_order_cycle(Workshop* workshop, craftorder_id order);

inline constexpr f64 craft_order_retry_delay_s = 10.0;
// Whether a failed order is still waiting out its delay at `now` (simulation seconds).
bool craft_order_retry_pending(craftorder_id order, f64 now);
// Forgets every failed order's delay (the world reset).
void reset_craft_order_retries();
