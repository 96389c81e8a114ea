#include "game/item/item_wheat.h"

#include "game/item/item_spawn.h"

ItemSpawnResult spawn_itemwheat(world_tile tile, s64 count, player_id owner) {
    return spawn_item_in_world(ITEM_TYPE::ITEMWHEAT, tile, count, owner);
}
