// The operations on an owner's slot storage (`ItemSlotStorage`, game/item/item_slot.h): finding an
// owner's storage, adding and removing a slot, repairing the slot of a stack that moved inside its
// pool, and the lookups from a stack id to its slot, owner and tile.
//
// A chunk group's, an entity's, a workshop's and an exchange's storage holds a slot only while it
// holds a stack (appended; removed by moving the last slot into the hole). A stockpile's storage
// has one fixed slot per tile, filled and emptied in place.
//
// Nothing here logs; a failure is the operation's failure value and the caller decides. Threads: as
// the pools (game/item/item_pool.h): a storage belongs to whoever steps its owner's group, and a
// slot pointer stays valid only until the storage next grows or loses a slot.
#pragma once

#include <optional>

#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/item/item_owner.h"
#include "game/item/item_slot.h"
#include "game/object/ids.h"

struct ItemPool;
struct ItemStack;

// The storage of an owner, or null: a chunk group's ground (active groups only), an entity's or a
// block's slots (destroyed ones included), a stockpile's slots.
ItemSlotStorage* resolve_item_slot_storage(const ItemOwner& owner);

// The index where the slot now sits, or -1. Any owner but a stockpile: appended, untested. A
// stockpile: written over the stockpile's slot of the same tile, refused when there is none or it
// holds another stack.
s64 item_slot_storage_add(ItemSlotStorage* storage, const ItemSlot& slot);
// True when the slot at `index` was removed (moving the last slot into it and repointing that
// stack's placement) or, for a stockpile, emptied in place. A stockpile that cannot be found gives
// false with the slot already emptied.
bool item_slot_storage_remove(const ItemOwner& owner, ItemSlotStorage* storage, s64 index);
// After a pool moved its last stack into `stack_index`: points that stack's slot at its new index.
// Does nothing when anything along the way is missing.
void update_moved_owner_slot(ItemPool* pool, s64 stack_index);

// The owner in the stack's placement; no slot is looked at.
std::optional<ItemOwner> get_item_owner(item_id id);
// The slot that holds the stack, DESTROYED stacks included; null when its slot names another stack.
ItemSlot* get_item_slot_raw(item_id id);
// As get_item_slot_raw, but null for a DESTROYED stack.
ItemSlot* get_item_slot(item_id id);
// The stack a slot holds, through the slot's pool fields; null when they do not lead to it.
ItemStack* slot_get_stack(const ItemSlot* slot);
// The tile of the stack's slot.
std::optional<world_tile> get_item_pos_raw(item_id id);
std::optional<world_tile> get_item_pos(item_id id);
