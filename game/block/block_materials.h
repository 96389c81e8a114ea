// The materials a block still needs before it can be built (its `needed_materials`), written when a
// kind is spawned and booked down as elf workers deliver. Touched by the thread that owns the
// block's chunk.
#pragma once

#include "engine/types.h"
#include "game/object/object.h"

struct Block;
struct Workshop;

// Logs a wall, bed or exchange needs; a workshop's depends on its type.
inline constexpr s32 block_logs_needed = 16;
inline constexpr s32 mill_logs_needed = 12;
inline constexpr s32 bakery_logs_needed = 20;

// Books a delivery of `amount` of the material against the block's entries in order and answers
// the part that was not needed: the whole amount for a material the block does not need or a null
// block, 0 for a negative amount.
s64 consume_block_material(Block* block, ITEM_TYPE material, s64 amount);

// Write the kind's entry 0 (the other seven stay as they are, empty after the defaults).
void needed_materials_wall(Block& block);
void needed_materials_bed(Block& block);
void needed_materials_exchange(Block& block);
// Wheat needs nothing: every entry is left empty.
void needed_materials_wheat(Block& block);
// By the workshop's `type`, so it is written again once the type is set.
void needed_materials_workshop(Workshop& block);
