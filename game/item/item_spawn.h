// Item spawning and attachment: how new goods come into the world and how goods an entity carries go
// back onto the ground. Goods of one kind and one owning player spawned onto the same tile of a
// chunk group's ground pile up in one stack (UPDATE); anything else becomes a new stack (CREATE).
// The per-kind wrappers (`spawn_log` and the like) live with their kinds in game/item/.
//
// Nothing here records a committed change or logs: the caller publishes a successful result as an
// ITEM change through the simulation host and reports a failure in its own words. Threads: as the
// pools (game/item/item_pool.h); a spawn at a tile of another group runs under the world mutex, and
// the fresh id comes from the atomic item-stack counter.
#pragma once

#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/item/item_owner.h"
#include "game/item/item_spawn_result.h"
#include "game/item/item_stack.h"
#include "game/object/ids.h"

struct ChunkGroup;

// Places the stack value at the owner's tile `pos`: into a live stack of the same kind and owning
// player lying there (ground owners only), or as a new stack whose slot gets `slot_index` as its
// `index`. Writes to `stack`: a revision of 0 becomes 1, and on UPDATE its id becomes the id of the
// stack merged into. Fails before any change unless its error says otherwise.
ItemSpawnResult attach_item_stack_mutation(ItemStack* stack, const ItemOwner& owner, world_tile pos, s64 slot_index);
// attach_item_stack_mutation onto the ground of `group`, which must be active and the group of the
// tile's chunk.
ItemSpawnResult attach_item_to_world(ChunkGroup* group, ItemStack* stack, world_tile tile);
// A fresh stack of `kind` attached to the ground at the tile. The fresh id is used up even when the
// attach fails or the goods merge.
ItemSpawnResult spawn_item_in_world(ITEM_TYPE kind, world_tile tile, s64 count, player_id owner);
// Moves a stack an entity carries onto the ground under the entity (at `fallback` when the entity
// no longer lives), unreserved, through the transactional transfer; false for a stack no entity
// holds, a tile in no group, or a failed transfer (the stack then stays, unreserved).
bool drop_entity_item_to_world(item_id id, world_tile fallback);
