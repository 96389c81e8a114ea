#include "game/item/item_bed.h"

#include "game/item/item_spawn.h"

ItemSpawnResult spawn_itembed(world_tile tile, s64 count) {
    return spawn_item_in_world(ITEM_TYPE::ITEMBED, tile, count, player_id{});
}
