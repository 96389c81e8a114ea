#include "game/item/log.h"

#include "game/item/item_search.h"
#include "game/item/item_spawn.h"

ItemSpawnResult spawn_log(world_tile tile, s64 count, player_id owner) {
    return spawn_item_in_world(ITEM_TYPE::LOG, tile, count, owner);
}

std::optional<item_id> find_best_log(world_tile origin) {
    return find_best_stack(ITEM_TYPE::LOG, origin, 1);
}
