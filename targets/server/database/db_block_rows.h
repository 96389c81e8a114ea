// Block rows: one row of `blocks` per stored block, written by one upsert in three forms: a normal
// row for a block with an owner; a generated-block override for an ownerless block of world
// generation (bit 62 id), its whole state laid over the regenerated block when its chunk loads
// again; and a tombstone, the override marked deleted, for such a block that was destroyed. Rows of
// destroyed owned blocks are deleted outright. Beside them, the eight needed-material slots of a
// block to and from the JSON array stored with the row.
//
// Main thread, on the main connection.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "engine/record/describe.h"
#include "engine/types.h"
#include "game/block/block.h"
#include "game/object/ids.h"
#include "targets/server/database/db_result.h"

struct Db_Connection;

// One entry of the stored needed-materials array: the item kind by its record name.
struct NeededMaterialRow {
    std::string material;
    s32 amount = 0;
};
constexpr auto describe(Tag<NeededMaterialRow>) {
    return record("NeededMaterialRow", member("material", &NeededMaterialRow::material),
                  member("amount", &NeededMaterialRow::amount));
}

using NeededMaterials = std::array<NeededMaterial, block_needed_material_count>;

// The shared upsert: `generated` writes the override layout (no owner, generator version 1),
// `deleted` the tombstone flag. While the pipeline is active and no frame flush runs nothing is
// sent: the block is marked dirty (and gains DESTROYED when `deleted` is asked) for the next flush.
// Refused, nothing sent: a kind without a registry id ("upsert.blocks: unknown block_type % (not
// seeded)"). In pipeline mode success means queued; a refusal of the pipeline has an empty error.
// The block must be a record of its kind (its kind tag selects the `data` members).
Db_Status db_upsert_block_row(Db_Connection& connection, Block& block, bool generated, bool deleted);
// The normal row of an owned block.
Db_Status db_upsert_block(Db_Connection& connection, Block& block);
// The override, and the tombstone, of a world-generated block; for any other id nothing is written
// and the result is success.
Db_Status db_upsert_generated_block_override(Db_Connection& connection, Block& block);
Db_Status db_tombstone_generated_block(Db_Connection& connection, Block& block);
// Deletes the row; never deferred.
Db_Status db_delete_block(Db_Connection& connection, block_id id);

// The slots with an amount and a named material, in slot order; "[]" (as the writer lays it out)
// when there is none.
std::string block_needed_materials_to_json(const Block& block);

struct NeededMaterialsRead {
    NeededMaterials slots{};
    bool ok = false;
};
// Eight empty slots for an empty text (ok); the first eight rows of the array otherwise, a name
// that is no item kind giving no material with the stored amount; empty slots and not ok for a text
// that does not read.
NeededMaterialsRead block_needed_materials_from_json(std::string_view text);
