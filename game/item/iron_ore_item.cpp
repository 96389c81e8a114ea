#include "game/item/iron_ore_item.h"

#include "game/item/item_spawn.h"

ItemSpawnResult spawn_iron_ore_item(world_tile tile, s64 count, player_id owner) {
    return spawn_item_in_world(ITEM_TYPE::IRONOREITEM, tile, count, owner);
}
