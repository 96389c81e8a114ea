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
