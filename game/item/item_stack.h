// ItemStack: one instance of goods, a count of one item kind belonging to a player. It lives in
// the item pool of the chunk group where its holder sits and belongs to the thread that steps that
// group (the main thread while the groups wait).
#pragma once

#include <boost/describe/enum.hpp>

#include "engine/record/describe.h"
#include "engine/types.h"
#include "game/object/ids.h"
#include "game/object/object.h"

// DESTROYED: gone for the game, waiting for its stored row to be deleted before it leaves its pool.
// RESERVED: promised to a task or an order.
enum class ITEM_STATE : u8 {
    NONE = 0,
    DESTROYED = 1,
    RESERVED = 2,
    DESTROYED_AND_RESERVED = 3,
};
BOOST_DESCRIBE_ENUM(ITEM_STATE, NONE, DESTROYED, RESERVED, DESTROYED_AND_RESERVED)
constexpr bool flags_enum(Tag<ITEM_STATE>) {
    return true;
}

struct ItemStack : Object {
    item_id id{};          // 0 for a stack without an id yet; such a stack never stands in a pool
    player_id owner_id{};  // the player the goods belong to; 0 for nobody
    ITEM_TYPE item_type = ITEM_TYPE::NONE;
    s64 count = 0;
    ITEM_STATE state = ITEM_STATE::NONE;
    u64 revision = 1;  // never 0

    constexpr ItemStack() : Object(OBJECT_TYPE::ITEMSTACK) {}
};
constexpr auto describe(Tag<ItemStack>) {
    return record("ItemStack", base<Object>("object"), member("id", &ItemStack::id),
                  member("owner_id", &ItemStack::owner_id), member("item_type", &ItemStack::item_type, JsonIgnore),
                  member("count", &ItemStack::count), member("state", &ItemStack::state),
                  member("revision", &ItemStack::revision, NoNetworking, JsonIgnore));
}

constexpr bool has_item_state(const ItemStack& stack, ITEM_STATE flag) {
    return (to_underlying(stack.state) & to_underlying(flag)) != 0;
}
constexpr void set_item_state(ItemStack& stack, ITEM_STATE flag) {
    stack.state = static_cast<ITEM_STATE>(to_underlying(stack.state) | to_underlying(flag));
}
constexpr void clear_item_state(ItemStack& stack, ITEM_STATE flag) {
    stack.state = static_cast<ITEM_STATE>(to_underlying(stack.state) & ~to_underlying(flag));
}

// A stack value of `kind` holding `count` for `owner`, in no pool yet (state NONE, revision 1).
// Id 0 takes a fresh id from the item-stack counter; any other id is kept and raises the counter
// past it, so a stored stack read back never collides with a new one.
ItemStack create_item_stack(ITEM_TYPE kind, s64 count, item_id id, player_id owner);

// The next item-stack id (the first is 1). Safe on any thread: the counter is atomic.
item_id next_item_id();
// Raises the counter past an id met from outside (a stored row); a smaller id changes nothing.
void note_loaded_item_id(item_id id);

// Raises the revision by one, wrapping from the largest value to 1, so a revision is never 0. A
// null stack is ignored.
void bump_item_revision(ItemStack* stack);
