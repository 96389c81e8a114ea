// The starting bundle: the goods a new player finds on the ground, 1000 gold and one axe, given at
// most once per player (the player's `starting_bundle_issued` flag). Storing that flag in the
// database and deciding when to give the bundle belong to onboarding.
//
// Threads: the main thread while the chunk groups are parked.
#pragma once

#include "engine/vector_math.h"
#include "game/item/item_spawn_result.h"
#include "game/object/ids.h"

// Gives the player the bundle on the tile, all or nothing, journals both stacks and wakes the
// player's idle elf workers. True when the bundle has been given now or earlier; false when the
// player is unknown or a spawn failed (nothing is left in the world then, so it may be retried).
bool issue_authoritative_starting_bundle(player_id player, world_tile tile);

// Takes back a spawn of `count` goods that was never journalled: removes a stack it created, or
// lowers the stack it added to (and its revision bump). False when the spawn failed, the stack is
// gone or changed since (its revision moved), or the stack would not survive the subtraction.
bool rollback_unpublished_item_spawn(const ItemSpawnResult& spawned, s64 count);
