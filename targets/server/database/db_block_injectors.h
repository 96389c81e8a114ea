// Block row injectors: one decoded `blocks` row turned into a block of the world, written once over
// the nine block kinds (their descriptions pick the members, BLOCK_TYPE order picks the branch).
// `db_inject_block` creates a block of the stored kind in the chunk (a player's block read back);
// `db_apply_block_to_existing` lays an override row over the live block that world generation just
// placed with the same id. Neither journals nor replicates: the chunk has not been sent to anyone.
//
// Main thread, while a chunk is hydrated in the integrate phase.
#pragma once

#include <optional>
#include <string_view>

#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/block/block.h"
#include "game/object/ids.h"
#include "game/simulation/stored_ranges.h"
#include "targets/server/database/db_block_rows.h"

struct Chunk;

// A decoded row; `data` is the kind's stored members (empty for none) and must outlive the call.
struct Db_Block_Row {
    BLOCK_TYPE kind = BLOCK_TYPE::NONE;
    block_id id{};
    player_id owner_id{};  // 0 for overrides
    world_tile pos{};
    s32 health = 0;
    BLOCK_STATE state = BLOCK_STATE::NONE;
    f32 build_progress = 0;
    NeededMaterials needed_materials{};
    std::string_view data;
};

// What became of a row: laid into the world, or not; when not for a stored value that play never
// makes (stored_ranges.h), that value, for the reader's line.
struct Db_Block_Outcome {
    bool placed = false;
    std::optional<OutOfPlay> out_of_play;
};

// Builds the kind's initial value (replaced as a whole by the `data` text when it reads; a workshop
// applies its WorkshopData after the header), sets the header from the row and inserts it; the
// block id counter is raised past a counted id. Nothing placed when the tile is not free, the kind
// is none of the nine, a value is out of play or the insert refuses.
Db_Block_Outcome db_inject_block(Chunk& chunk, const Db_Block_Row& row);
// Lays the row over the live block of the stored kind with its id, when it stands on the row's
// tile: what clients see is copied, the live block keeps its revision and its other members. Not
// placed, nothing changed, when no such block stands there or the result holds a value out of play.
Db_Block_Outcome db_apply_block_to_existing(Chunk& chunk, const Db_Block_Row& row);
