#include "game/item/flour.h"

#include "game/item/item_spawn.h"

ItemSpawnResult spawn_flour(world_tile tile, s64 count, player_id owner) {
    return spawn_item_in_world(ITEM_TYPE::FLOUR, tile, count, owner);
}
