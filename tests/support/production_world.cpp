#include "support/production_world.h"

#include "game/block/block_lookups.h"
#include "game/block/block_model.h"
#include "game/block/block_spawn.h"
#include "game/item/item_move.h"
#include "game/item/item_owner.h"
#include "game/production/recipe.h"
#include "game/production/stockpile_hauling.h"

void ProductionWorldFixture::SetUp() {
    TaskWorldFixture::SetUp();
    clear_recipes();
    for (const RecipeDefinition& definition : make_default_recipe_file().recipes) add_recipe_definition(definition);
}

void ProductionWorldFixture::TearDown() {
    clear_recipes();
    reset_craft_order_retries();
    reset_stockpile_haul_retries();
    reset_live_craft_order_count();
    TaskWorldFixture::TearDown();
}

Workshop& ProductionWorldFixture::built_workshop(player_id owner, world_tile tile, WORKSHOP_TYPE type) {
    group_of(chunk_key_of_tile(tile));
    const BlockSpawnResult spawned = spawn_workshop(owner, tile, type);
    EXPECT_TRUE(spawned.ok);
    Workshop& made = workshop(spawned.id);
    made.state = BLOCK_STATE::NONE;
    made.workshopstate = WORKSHOP_STATE::IDLE;
    return made;
}

Workshop& ProductionWorldFixture::workshop(block_id id) {
    Workshop* found = get_workshop_globally_raw(id);
    EXPECT_NE(found, nullptr);
    return *found;
}

item_id ProductionWorldFixture::put_into(Workshop& target, ITEM_TYPE kind, s64 count, player_id owner) {
    const item_id stack = spawn_stack(target.pos, kind, count, owner);
    EXPECT_TRUE(move_item_between_owners(stack, workshop_item_owner(target.id), target.pos));
    return stack;
}

CraftOrder& ProductionWorldFixture::add_order(Workshop& target, CRAFT_ORDER_TYPE type, ITEM_TYPE product, s32 amount) {
    CraftOrder order;
    order.id = craftorder_id{target.orders.size() + 100};
    order.type = type;
    order.item_type = product;
    order.amount = amount;
    target.orders.push_back(order);
    note_craft_order_created();
    return target.orders.back();
}
