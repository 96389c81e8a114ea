// The item storage port: what the item model (game/item/) asks of the world around it. The host
// answers from the world store: the pool of a chunk group, the locator of a stack, the group that
// holds an owner's stacks, an owner's slot storage, the amounts of a kind over every active group,
// and the transfer of a stack to another owner with its publication and, when that fails, its undo.
// A pool id is a chunk group id.
//
// Threads: the caller's. The main thread calls it outside the chunk-group window; a group thread
// inside it, under the world mutex whenever the call may reach another group's pool (elf passes,
// fellings, depletions), which also covers the world-wide locator table.
#pragma once

#include <optional>

#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/item/item_owner.h"
#include "game/item/item_slot.h"
#include "game/object/ids.h"
#include "game/object/object.h"

struct ItemLocator;
struct ItemPool;
struct ItemStack;
enum class ITEM_RESERVATION_FILTER : u8;

// The pool of the active chunk group with that id; null for any other id.
ItemPool* get_item_pool_for_target(chunk_group_id pool);
std::optional<ItemLocator> get_item_locator_for_target(item_id id);
// Inserts or replaces the stack's locator.
void set_item_locator_for_target(item_id id, ItemLocator locator);
// Nothing when the stack has none.
void remove_item_locator_for_target(item_id id);

// The amount of `kind` over the active groups' pools, in the active list's order: of every owner,
// or only of the stacks belonging to `owner`. `owner_kinds` holds the owner_kind_mask bits of the
// holders that count; destroyed stacks never count.
s64 item_amount_all_owners_for_target(ITEM_TYPE kind, u8 owner_kinds, ITEM_RESERVATION_FILTER reservation);
s64 item_amount_for_target(player_id owner, ITEM_TYPE kind, u8 owner_kinds, ITEM_RESERVATION_FILTER reservation);

// The pool that holds or is to hold an owner's stacks: a chunk group's own key (untested), the
// group of an entity, the group of a workshop's or an exchange's chunk, the group of the chunk at
// `tile` for a stockpile. None when that cannot be found, and for NONE or unknown kinds.
std::optional<chunk_group_id> item_pool_id_for_owner_for_target(const ItemOwner& owner, world_tile tile);
// The owner's slot storage: an active group's ground, an entity's slots (destroyed ones included),
// a workshop's or an exchange's slots anywhere in the world, a stockpile's slots; null otherwise.
ItemSlotStorage* resolve_item_slot_storage_for_target(const ItemOwner& owner);

// What a transfer captures before it moves a stack, so that a failed publication puts it back.
struct ItemOwnerTransferSnapshot {
    ItemSlot source_slot{};
    u64 stack_revision = 0;
    ItemSlot target_slot{};  // the stockpile slot the stack moves into
    bool has_target_slot = false;
};
// Every field zero, except both slots' `pool_index`, -1.
ItemOwnerTransferSnapshot init_item_owner_transfer_snapshot();

// The stack's slot and revision and, for a stockpile target, the target's first slot on the target
// tile (no tile: the stack's current tile). None when the stack, its slot, the target storage or
// that slot is missing.
std::optional<ItemOwnerTransferSnapshot> capture_item_owner_transfer(item_id id, const ItemOwner& target,
                                                                     std::optional<world_tile> target_tile);
// Moves the stack back to the captured owner and tile and restores its revision, its slot's index
// and state and the target stockpile's slot; true when the stack is verified back where it was.
bool restore_item_owner_transfer(item_id id, const ItemOwnerTransferSnapshot& snapshot);

// A publication step of a transfer; true when the moved stack was journalled.
using ItemMovePublication = bool (*)(ItemStack& stack);
// The stack's MOVE in its group's journal.
bool publish_committed_item_move(ItemStack& stack);
// For a stockpile owner: its revision raised and its UPDATE journalled; false when it does not
// exist or the chunk at its start tile is in no group. True and nothing else for other owners.
bool publish_transferred_stockpile(const ItemOwner& owner);

// Moves the stack to `target` at `target_tile` (none: the stack's current tile), bumps its revision
// and publishes it. False with nothing changed when it cannot start or the move is refused; a
// failed publication is undone and answers false. A state the undo cannot repair is fatal.
bool transfer_item_between_owners_transactional(item_id id, const ItemOwner& target,
                                                std::optional<world_tile> target_tile, ItemMovePublication publication);
// The transfer with publish_committed_item_move: what the item model's transfer calls.
bool transfer_item_between_owners_for_target(item_id id, const ItemOwner& target,
                                             std::optional<world_tile> target_tile);
