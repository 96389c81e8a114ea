// An item world for one test: the world store of WorldFixture with helpers that place ready chunks,
// elf workers and stockpiles, and that check every pool, so item tests read as what they test.
// The stockpile table is emptied again afterwards.
#pragma once

#include "game/entity/elf.h"
#include "game/item/item_owner.h"
#include "game/item/item_stack.h"
#include "game/production/stockpile.h"
#include "support/world_fixture.h"

struct ItemWorldFixture : WorldFixture {
    void TearDown() override;

    // The group of a READY chunk at the key, loading it first when needed. Chunks that are not
    // side neighbours of a loaded chunk start a new group.
    ChunkGroup& group_of(chunk_key key);
    // An elf worker standing on the tile (its chunk loaded first), stored in its chunk's group.
    Elf& add_elf(world_tile tile, player_id owner = player_id{});
    // A stockpile from `start` (inclusive) to `end` (exclusive); its chunk is loaded first.
    Stockpile& add_stockpile(world_tile start, world_tile end, player_id owner = player_id{});
};

// Whether every active group's whole pool passes validation (logs the first fault).
bool all_item_pools_valid();
// The ground owner of the group simulating the tile's chunk.
ItemOwner ground_of(world_tile tile);
