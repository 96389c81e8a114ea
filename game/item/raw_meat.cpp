#include "game/item/raw_meat.h"

#include "game/item/item_spawn.h"

ItemSpawnResult spawn_raw_meat(world_tile tile, s64 count, player_id owner) {
    return spawn_item_in_world(ITEM_TYPE::RAWMEAT, tile, count, owner);
}
