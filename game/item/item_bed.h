// ItemBed: the item kind of a bed as goods. Its definition is read-only after start-up.
#pragma once

#include "engine/vector_math.h"
#include "game/item/item.h"
#include "game/item/item_spawn_result.h"
#include "game/object/ids.h"

struct ItemBed : Item {
    constexpr ItemBed() : Item(ITEM_TYPE::ITEMBED) {}
};
constexpr auto describe(Tag<ItemBed>) {
    return record("ItemBed", notes(Tradeable), base<Item>("item"));
}

// A fresh stack of this kind on the ground at the tile, owned by nobody (spawn_item_in_world).
ItemSpawnResult spawn_itembed(world_tile tile, s64 count);
