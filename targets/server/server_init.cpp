#include "targets/server/server_init.h"

#include "game/block/block_cdos.h"
#include "game/economy/economy_config.h"
#include "game/entity/entity_cdos.h"
#include "game/exchange/order_cdos.h"
#include "game/item/item_cdos.h"
#include "game/task/task_cdos.h"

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
    init_economy_config();
}
