#include "game/item/berry.h"

#include "game/item/item_spawn.h"

ItemSpawnResult spawn_berry(world_tile tile, s64 count, player_id owner) {
    return spawn_item_in_world(ITEM_TYPE::BERRY, tile, count, owner);
}
