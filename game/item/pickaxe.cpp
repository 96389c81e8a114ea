#include "game/item/pickaxe.h"

#include "game/item/item_spawn.h"

ItemSpawnResult spawn_pickaxe(player_id owner, world_tile tile) {
    return spawn_item_in_world(ITEM_TYPE::PICKAXE, tile, 1, owner);
}
