// The life of an exchange block: its spawn from a placement, the test that it holds nothing, and
// the release of its runtime state (orders, books, the players' asset stacks) when its chunk's
// contents go, at a world reset, or when a placement that just made it is taken back.
//
// Nothing here records, publishes or persists: the stored rows stay for the next hydration. Main
// thread only, outside the chunk-group window.
#pragma once

#include "engine/vector_math.h"
#include "game/block/block_spawn.h"
#include "game/object/ids.h"

struct Exchange;

// A new exchange of the player on the tile, in its BUILDING state and needing 16 Log; refused by
// the block spawn for a tile outside every loaded chunk or one that is taken.
BlockSpawnResult spawn_exchange(player_id owner, world_tile tile);

// True when both order tables are empty, the slot storage has no slot at all (an empty slot counts)
// and no book has a level or a fill; false for a null exchange.
bool exchange_authoritative_runtime_is_empty(const Exchange* exchange);
// Frees every order and every price level and empties the fill lists.
void deinit_exchange_market(Exchange& exchange);
// deinit_exchange_market, then every asset stack leaves its pool and the slot storage is released.
// Null does nothing.
void deinit_exchange_authoritative_runtime(Exchange* exchange);
// The exchange kind's removal for a placement taken back: false when no exchange with the id
// stands in the tile's chunk (destroyed ones included). One that still holds orders, assets or
// trades is a broken invariant: the placement that made it cannot have filled it.
bool remove_exchange_from_world(world_tile tile, block_id id);
