// The block model's operations on single records: block ids, the initialisation of a record
// placed in the world, and the names of the kinds. The records themselves are in block.h and the
// kind headers. Values and the atomic id counter: any thread may call these.
#pragma once

#include <string_view>

#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/block/block.h"
#include "game/object/ids.h"
#include "game/object/object.h"

struct Bush;
struct IronOre;
struct Tree;

// The next id of the world's block counter (taken atomically); plain sequence numbers.
block_id next_block_id();
// Bit 62 marks the deterministic ids of the blocks world generation creates; persistence stores
// those as overrides of the generated world.
bool is_generated_block_id(block_id id);

// Sets id, owner and tile and adds BUILDING: a placed block starts under construction.
void init_block(Block& block, block_id id, player_id owner, world_tile pos);
// The kinds world generation creates stand complete from the start: `init_block` without BUILDING.
void init(Tree& block, block_id id, player_id owner, world_tile pos);
void init(IronOre& block, block_id id, player_id owner, world_tile pos);
void init(Bush& block, block_id id, player_id owner, world_tile pos);

// The state flags of a block.
bool block_has_state(const Block& block, BLOCK_STATE flag);
void add_block_state(Block& block, BLOCK_STATE flag);
void remove_block_state(Block& block, BLOCK_STATE flag);

// "Bed" .. "IronOre" (the record names); the empty text for NONE and any other value.
std::string_view block_type_name(BLOCK_TYPE type);
// 0 to 8 give BED to IRONORE in value order; anything else NONE.
BLOCK_TYPE block_type_from_index(s64 index);
