// CraftOrder: a player's order to a workshop to craft one product, a given number of times or
// without end. Held by value in its workshop's list, so it belongs to the thread that owns the
// workshop's chunk: the main thread outside the chunk-group window.
#pragma once

#include <boost/describe/enum.hpp>

#include "engine/record/describe.h"
#include "engine/types.h"
#include "game/object/ids.h"
#include "game/object/object.h"

enum class CRAFT_ORDER_TYPE : u8 {
    NONE = 0,
    MANY = 1,      // craft `amount` times
    INFINITE = 2,  // craft until cancelled
};
BOOST_DESCRIBE_ENUM(CRAFT_ORDER_TYPE, NONE, MANY, INFINITE)

enum class CRAFT_ORDER_STATE : u8 {
    NONE = 0,        // waiting for a craft tree
    INPROGRESS = 1,  // a craft tree works on it
};
BOOST_DESCRIBE_ENUM(CRAFT_ORDER_STATE, NONE, INPROGRESS)

struct CraftOrder : Object {
    craftorder_id id{};
    CRAFT_ORDER_STATE state = CRAFT_ORDER_STATE::NONE;
    CRAFT_ORDER_TYPE type = CRAFT_ORDER_TYPE::NONE;
    ITEM_TYPE item_type = ITEM_TYPE::NONE;  // the product: the primary output of a recipe
    s32 amount = 0;  // MANY: crafts still to do; INFINITE: the value given at creation, never read
    u64 revision = 1;

    constexpr CraftOrder() : Object(OBJECT_TYPE::CRAFTORDER) {}
};
constexpr auto describe(Tag<CraftOrder>) {
    return record("CraftOrder", base<Object>("object"), member("id", &CraftOrder::id),
                  member("state", &CraftOrder::state), member("type", &CraftOrder::type),
                  member("item_type", &CraftOrder::item_type, JsonIgnore), member("amount", &CraftOrder::amount),
                  member("revision", &CraftOrder::revision, NoNetworking, JsonIgnore));
}
