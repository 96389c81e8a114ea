#include "targets/server/server_init.h"

#include "game/block/block_cdos.h"
#include "game/economy/economy_config.h"
#include "game/entity/entity_cdos.h"
#include "game/exchange/order_cdos.h"
#include "game/item/item_cdos.h"
#include "game/production/recipe.h"
#include "game/task/task_cdos.h"
#include "game/world/tile_chance.h"
#include "targets/server/runtime.h"

namespace {

// Every kind's template is loaded before anything of that kind is made; a missing or invalid
// file under data/CDO is written from the built-in defaults.
void register_class_default_objects() {
    register_block_cdos();
    register_item_cdos();
    register_entity_cdos();
    register_order_cdos();
    register_task_cdos();
}

}  // namespace

void init(const ServerConfig&) {
    register_class_default_objects();
    // Tuning data, before the world store exists: the chance channels must be seeded before any
    // generation worker starts.
    init_economy_config();
    init_world_tile_chance(server_runtime.world_seed);
    init_recipes();
}
