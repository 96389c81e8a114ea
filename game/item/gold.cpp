#include "game/item/gold.h"

#include "game/item/item_spawn.h"

ItemSpawnResult spawn_gold(player_id owner, world_tile tile, s64 count) {
    return spawn_item_in_world(ITEM_TYPE::GOLD, tile, count, owner);
}
