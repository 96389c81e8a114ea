// A production world for one test: the task world with the built-in recipes loaded and helpers
// that place finished workshops and put goods into them; the recipe list, the failed-order and
// failed-haul delays and the live order count are emptied again afterwards.
#pragma once

#include "game/production/workshop.h"
#include "support/task_world.h"

struct ProductionWorldFixture : TaskWorldFixture {
    void SetUp() override;
    void TearDown() override;

    // A finished, IDLE workshop of the type on the tile (its chunk loaded first).
    Workshop& built_workshop(player_id owner, world_tile tile, WORKSHOP_TYPE type);
    // The workshop again by id, as the stores hold it now.
    static Workshop& workshop(block_id id);
    // A stack of the kind put into the workshop's slots; its id.
    item_id put_into(Workshop& workshop, ITEM_TYPE kind, s64 count, player_id owner = player_id{});
    // An order added to the workshop as the craft-order command adds it.
    CraftOrder& add_order(Workshop& workshop, CRAFT_ORDER_TYPE type, ITEM_TYPE product, s32 amount);
};
