#include "game/item/bread.h"

#include "game/item/item_spawn.h"

ItemSpawnResult spawn_bread(world_tile tile, s64 count, player_id owner) {
    return spawn_item_in_world(ITEM_TYPE::BREAD, tile, count, owner);
}
