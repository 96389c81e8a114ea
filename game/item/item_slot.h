// ItemSlot: the place of one item stack in its owner's list, with the stack's tile and the link
// back to the stack's place in its pool; ItemSlotStorage: an owner's list of slots. A slot belongs
// to the thread that owns its owner's chunk group.
#pragma once

#include <vector>

#include <boost/describe/enum.hpp>

#include "engine/record/describe.h"
#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/item/item_owner.h"
#include "game/object/ids.h"

// Value 0 has no name: the state of a slot that nothing has set yet.
enum class ITEM_SLOT_STATE : u8 {
    NONE = 1,
    RESERVED = 2,
    OCCUPIED = 4,
};
BOOST_DESCRIBE_ENUM(ITEM_SLOT_STATE, NONE, RESERVED, OCCUPIED)
constexpr bool flags_enum(Tag<ITEM_SLOT_STATE>) {
    return true;
}

struct ItemSlot {
    ItemOwner owner{};  // the owner whose storage holds the slot
    world_tile pos{};   // where the stack is; a stockpile slot's tile is fixed
    // A number the slot's creator gives it (a stockpile tile's row-major number, or the index of the
    // slot a moving stack left); not the slot's position in its storage, and never renumbered.
    s64 index = 0;
    item_id stack_id{};  // 0 when the slot is empty
    ITEM_SLOT_STATE state{};
    chunk_group_id pool_id{};  // the pool holding the stack
    s64 pool_index = -1;       // the stack's index in that pool; -1 when the slot holds nothing
};
constexpr auto describe(Tag<ItemSlot>) {
    return record("ItemSlot", member("owner", &ItemSlot::owner), member("pos", &ItemSlot::pos),
                  member("index", &ItemSlot::index), member("stack_id", &ItemSlot::stack_id),
                  member("state", &ItemSlot::state), member("pool_id", &ItemSlot::pool_id, NoNetworking, JsonIgnore),
                  member("pool_index", &ItemSlot::pool_index, NoNetworking, JsonIgnore));
}

// A pointer to a slot stays valid only until the storage next grows or loses a slot.
struct ItemSlotStorage {
    std::vector<ItemSlot> slots;
};
constexpr auto describe(Tag<ItemSlotStorage>) {
    return record("ItemSlotStorage", member("slots", &ItemSlotStorage::slots));
}
