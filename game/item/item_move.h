// Item moves: taking a stack away from its owner and its pool, emptying a storage, moving a stack
// to another owner (inside its pool, or into another pool with rollback), and the migrations of
// stacks between chunk groups. A move never merges: the stack keeps its id, kind, count and state.
//
// None of these records a committed change; game code calls `transfer_item_between_owners`, whose
// host side bumps the revision, journals the MOVE and undoes the move when that fails. Nothing here
// logs. Threads: as the pools (game/item/item_pool.h). The migrations run on the main thread while
// the group threads wait; a transfer from a group thread that reaches another group's pool runs
// under the world mutex.
#pragma once

#include <optional>

#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/item/item_owner.h"
#include "game/item/item_slot.h"
#include "game/object/ids.h"

struct ChunkGroup;

// True when the stack has left its owner's storage and its pool (its locator goes with it).
bool remove_item_from_owner(item_id id);
// Removes every stack held in the storage from its owner and pool, last slot first; a slot whose
// stack cannot be removed is dropped. Ends with no slot left, for every owner kind.
void clear_item_slot_storage(ItemSlotStorage* storage);

// Moves the stack to `target` at `target_tile`; no tile keeps the stack's current tile. Within one
// pool only the slot changes; into another pool the stack is appended there, and put back at the
// end of its own pool when the target refuses it. False when anything is missing or the target
// refuses; the stack is then with its source owner.
bool move_item_between_owners(item_id id, const ItemOwner& target, std::optional<world_tile> target_tile);
// What game code calls: the host's transactional transfer (move, revision, MOVE change, undo).
bool transfer_item_between_owners(item_id id, const ItemOwner& target, std::optional<world_tile> target_tile);

// Moves the stack into another pool, keeping its owner, slot and tile (an entity that crossed into
// another group takes its goods along). True at once when it is already there.
bool migrate_item_stack_to_pool(item_id id, chunk_group_id target_pool);
// Hands every ground stack of the group that lies in another group's chunk to that group, keeping
// its tile. Main thread, before the group threads are released.
void migrate_items_out(ChunkGroup* group);
