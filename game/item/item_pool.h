// ItemPool: the item stacks of one chunk group, held by value, with beside each the place where it
// sits (its owner and the index of the owner's slot that holds it); ItemLocator: where a stack is,
// {pool, index}, kept in the world store's table by stack id so that a stack is found by id with
// one hash lookup and one array index.
//
// What must stay true for a pool P (checked by `validate_item_pool`, entry by entry by
// `validate_item_pool_entry`):
// - `stacks` and `placements` have the same length;
// - for every index i the locator of `stacks[i].id` is {P, i};
// - the storage of `placements[i].owner` resolves, `placements[i].slot_index` lies inside it, and
//   that slot links back: its stack is `stacks[i].id`, its pool P, its pool index i;
// - no id is 0, and no id stands twice in the pools.
// The indexes (`stacks_by_kind`, the ground indexes) only speed up the searches; every answer they
// give is checked against the stacks and slots, so a stale entry is skipped, never believed.
//
// Threads: a pool belongs to the thread that steps its chunk group, and to the main thread while
// the groups wait at the barriers. Inside the window every item operation that may reach another
// group (elf passes, fellings, depletions) runs under the world mutex, which also covers the
// world-wide locator table. A stack pointer from a lookup stays valid only until the next insertion
// into or removal from the same pool.
#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/item/item_owner.h"
#include "game/item/item_slot.h"
#include "game/item/item_stack.h"
#include "game/object/ids.h"

// Where the stack at the same index of a pool sits: its owner, and the index of its slot in the
// owner's storage (not the slot's own `index` member).
struct ItemPlacement {
    ItemOwner owner{};
    s64 slot_index = 0;
};

// Where a stack is: the pool (its chunk group's id) and its index in the pool's `stacks`. An entry
// whose pool no longer holds that id at that index is stale, and the lookups treat it as absent.
struct ItemLocator {
    chunk_group_id pool_id{};
    s64 stack_index = 0;

    friend constexpr bool operator==(const ItemLocator&, const ItemLocator&) = default;
};

// The index of a kind in `ItemPool::stacks_by_kind` and the ground index; a value outside the enumeration files as
// NONE.
constexpr std::size_t item_kind_slot(ITEM_TYPE kind) {
    const u8 value = to_underlying(kind);
    return value <= ITEM_TYPE_COUNT ? value : 0;
}

using ItemIdSet = boost::unordered_flat_set<item_id, std::hash<item_id>>;

// A stack on the ground, with its kind so that it leaves the kind index even when it is gone.
struct GroundEntry {
    item_id id{};
    ITEM_TYPE kind = ITEM_TYPE::NONE;
};

struct ItemPool {
    std::vector<ItemStack> stacks;
    std::vector<ItemPlacement> placements;  // parallel to `stacks`
    // The indexes in `stacks` of the pool's stacks by item kind (index: the ITEM_TYPE value), so
    // that a search or a count walks one kind and not the whole pool; and, parallel to `stacks`,
    // where each stack stands in its kind's list. Plain arrays, so that adding or removing the last
    // stack touches only the ends of lists in use.
    std::array<std::vector<s64>, ITEM_TYPE_COUNT + 1> stacks_by_kind;
    std::vector<s64> kind_positions;
    // The stacks lying on the ground of this pool's chunk group (its `world_item_slots`), by tile,
    // in no order: the merge of a spawn looks at one tile instead of the group's whole slot list.
    boost::unordered_flat_map<world_tile, std::vector<GroundEntry>> ground_by_tile;
    // The same stacks by kind and chunk: the nearest-stack search visits the chunks nearest first
    // and stops once no chunk left can hold a nearer stack.
    std::array<boost::unordered_flat_map<chunk_key, ItemIdSet>, ITEM_TYPE_COUNT + 1> ground_by_kind;
    // How many of them lie in each chunk, so that the pass that hands ground stacks to the group of
    // their chunk looks at chunks, not stacks, when nothing has to move.
    boost::unordered_flat_map<chunk_key, s64> ground_per_chunk;
};

// Grows the list geometrically so that the next push_back cannot allocate; one reserve(size + 1)
// per insertion would copy the whole list every time.
template <class T>
void make_room_for_one(std::vector<T>& list) {
    if (list.size() < list.capacity()) return;
    list.reserve(std::max<std::size_t>(8, list.capacity() * 2));
}

// Empties the pool and its indexes. The locators of its stacks are the caller's to drop.
void reset_item_pool(ItemPool& pool);

// The ground indexes of a chunk group's pool, kept by the operations that add, remove or move a
// slot of the group's `world_item_slots`. Entering a stack twice, or taking out one that is not
// there, changes nothing.
void index_ground_stack(ItemPool& pool, world_tile tile, item_id id, ITEM_TYPE kind);
void unindex_ground_stack(ItemPool& pool, world_tile tile, item_id id);
// The pool whose ground indexes cover an owner's slots: the chunk group's own pool for a
// CHUNK_GROUP owner, null for every other owner.
ItemPool* ground_index_pool(const ItemOwner& owner);

// The pool of an active chunk group; null for any other id.
ItemPool* get_item_pool(chunk_group_id pool);
std::optional<ItemLocator> get_item_locator(item_id id);
void set_item_locator(item_id id, ItemLocator locator);
void remove_item_locator(item_id id);

// The stack with that id, DESTROYED ones included; null when it has no locator or its locator is
// stale. Nothing is repaired.
ItemStack* get_item_raw(item_id id);
// As get_item_raw, but null for a DESTROYED stack: the lookup of game code. RESERVED stacks are
// returned.
ItemStack* get_item(item_id id);

// The pool that holds (or is to hold) an owner's stacks, given the tile where the stack lies or is
// to lie: a chunk group's own id (not tested), an entity's group, the group of a workshop's or an
// exchange's chunk, the group of the chunk holding the tile for a stockpile; none otherwise.
std::optional<chunk_group_id> item_pool_id_for_owner(const ItemOwner& owner, world_tile pos);

// The pool's half of an insertion: the stack and its placement appended, and the kind list. The
// locator and the slot's link are the caller's. Returns the stack's index.
s64 item_pool_append(ItemPool& pool, const ItemStack& stack, const ItemPlacement& placement);

// Stores a copy of `stack` at the end of pool P (a revision of 0 becomes 1) and gives it a slot
// made from `slot` (owner, tile and `index` set by the caller; the link fields are filled here).
// Refuses, changing nothing, a zero id, an id already in a pool (DESTROYED stacks included), a
// missing pool or owner storage, and a slot the storage refuses. A pool found invalid afterwards is
// a fatal assertion.
bool item_pool_add(chunk_group_id pool, const ItemStack& stack, const ItemSlot& slot);
// Removes the stack at `index`: the last stack and placement fill the hole (its locator and slot
// are repointed) and the removed stack's locator goes. The removed stack's slot is the caller's to
// remove first, and the caller validates afterwards. False, nothing changed, for a missing pool or
// an index outside the stacks.
bool item_pool_remove_at(chunk_group_id pool, s64 index);

// Tests the whole pool and logs the first broken invariant (an [Items] error written at once to
// the console and the log file). An empty pool is valid. Walks every stack: for tests and checks.
bool validate_item_pool(chunk_group_id pool);
// The same tests for the one entry at `index` (and that the pool exists and its two arrays agree),
// with the same messages: what every operation runs on the entries it touched. An index past the
// end (an entry the operation removed) has nothing left to test.
bool validate_item_pool_entry(chunk_group_id pool, s64 index);
// validate_item_pool_entry of the entry that the stack's locator names; true when it has none.
bool validate_item_stack_entry(item_id id);
