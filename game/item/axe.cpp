#include "game/item/axe.h"

#include "game/item/item_spawn.h"

ItemSpawnResult spawn_axe(player_id owner, world_tile tile) {
    return spawn_item_in_world(ITEM_TYPE::AXE, tile, 1, owner);
}
