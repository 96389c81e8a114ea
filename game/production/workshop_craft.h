// The craft cycle of a workshop: the start that takes a recipe's inputs out of the workshop's
// slots, the work that advances its progress, and the outputs dropped beside the workshop with the
// production event that tells the economy of the craft.
//
// Threads: the chunk-group thread of the crafting elf worker, under the world mutex (the workshop
// may belong to another group); the drop tile, the new stacks, their changes and the production
// event belong to the workshop's own group.
//
// What must stay true: nothing is published before every input row is taken; a craft that fails
// after its start leaves no output and no production event behind.
#pragma once

#include <vector>

#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/item/item_count.h"
#include "game/item/item_spawn_result.h"
#include "game/object/ids.h"
#include "game/object/object.h"

struct Workshop;

// One output row attached to the world, with what taking it back needs.
struct WorkshopOutputUndo {
    item_id stack_id{};
    ItemSpawnOperation operation{};
    s64 previous_count = 0;     // UPDATE: the count before the attach
    u64 previous_revision = 0;  // UPDATE: the revision before the attach
};

// Every input kind of the active recipe (rows of one kind summed) is held in the workshop's live
// stacks. False for no workshop; true for a recipe without inputs.
bool is_recipe_satisfied(const Workshop* workshop);
// Takes every input amount out of the slots, all or nothing; publishes the stacks' changes and a
// BLOCK UPDATE only when all were taken.
bool consume_recipe_inputs(Workshop* workshop);
// Restores the stacks of a consumption list, last first.
void rollback_consumption(const std::vector<ItemConsumption>& records);
// The first neighbour (x+1, x-1, y+1, y-1) in the workshop's own group that can be stood on.
struct WorkshopOutputTile {
    bool found = false;
    world_tile tile{};
};
WorkshopOutputTile find_workshop_output_tile(const Workshop* workshop);
// Drops every output row at the tile, all or nothing, publishes them and records the production
// event. False, nothing published, on any refusal.
bool create_workshop_outputs(Workshop* workshop, world_tile drop_tile);
// Takes attached outputs back, last first.
void rollback_outputs(const std::vector<WorkshopOutputUndo>& records);

// The start of a craft of the product for the order. A workshop already CRAFTING for this order
// (a craft task restored after a restart, the order not yet known) resumes. Otherwise the
// workshop must be IDLE with a free drop tile, the product must have a recipe and the inputs must
// be taken; then it is CRAFTING. False when it cannot start.
bool start_workshop_craft(Workshop* workshop, ITEM_TYPE product, craftorder_id order);

enum class CraftWorkResult : u8 {
    WORKING = 0,   // progress below 1: more steps to come
    FINISHED = 1,  // outputs dropped, the order's cycle closed
    FAILED = 2,
};
// One step of work by an elf worker of the crafting ability over `dt_s` seconds (32-bit sums).
CraftWorkResult work_workshop_craft(Workshop* workshop, s32 crafting_ability, f32 dt_s, craftorder_id order);
