// Item counts and consumption: the amount of a kind over the pools of all active groups, by owning
// player, owner kind and reservation; the sum of a kind in one owner's storage; and the consumption
// of an amount of it (a workshop's inputs). Consumption changes the stacks in place and journals
// nothing: the caller publishes each record's change, or puts the stacks back from the records in
// reverse order.
//
// Threads: the counts read pools as the searches do (game/item/item_search.h); the storage sum and
// consumption run on the thread that steps the storage's owner, and on the main thread while the
// groups wait.
#pragma once

#include <vector>

#include <boost/describe/enum.hpp>

#include "engine/types.h"
#include "game/item/item_slot.h"
#include "game/item/item_stack.h"
#include "game/object/ids.h"

struct ItemPool;
enum class CommittedWorldOperation : u8;

// Which stacks a count takes.
enum class ITEM_RESERVATION_FILTER : u8 {
    ANY = 0,
    UNRESERVED = 1,
    RESERVED = 2,
};
BOOST_DESCRIBE_ENUM(ITEM_RESERVATION_FILTER, ANY, UNRESERVED, RESERVED)

// One stack a consumption changed, with what the caller needs to publish or undo it.
struct ItemConsumption {
    item_id stack_id{};
    CommittedWorldOperation operation{};  // UPDATE when shrunk, DESTROY when used up
    s64 previous_count = 0;
    ITEM_STATE previous_state = ITEM_STATE::NONE;
    u64 previous_revision = 0;
};

// a + b, saturated at the ends of the s64 range: a stack may hold nearly the largest count, so a
// total of two does not fit.
s64 add_item_counts(s64 a, s64 b);

// The count of the pool's live stacks of `kind` (of `player` when filtering) whose holder's kind
// bit (owner_kind_mask) is in `owner_kinds` and that pass the reservation filter. 0 for no pool.
s64 item_amount_in_pool(const ItemPool* pool, player_id player, bool filter_by_owner, ITEM_TYPE kind, u8 owner_kinds,
                        ITEM_RESERVATION_FILTER reservation);
// item_amount_in_pool summed over the active groups, with and without the player filter.
s64 item_amount(player_id player, ITEM_TYPE kind, u8 owner_kinds, ITEM_RESERVATION_FILTER reservation);
s64 item_amount_all_owners(ITEM_TYPE kind, u8 owner_kinds, ITEM_RESERVATION_FILTER reservation);

// The count of the storage's live stacks of `kind`, reserved ones included; 0 for no storage.
s64 sum_items_of_type_in_storage(const ItemSlotStorage* storage, ITEM_TYPE kind);
// Takes up to `amount` of `kind` from the storage's live stacks in slot order, reserved ones
// included: a larger stack shrinks (UPDATE), a used-up one keeps its count and turns DESTROYED
// (DESTROY); each changed stack's revision is bumped and a record appended when `records` is given.
// Returns the amount taken, less than asked when the storage holds too little.
s64 consume_items_of_type_in_storage(ItemSlotStorage* storage, ITEM_TYPE kind, s64 amount,
                                     std::vector<ItemConsumption>* records);
