// ItemWheat: the item kind of wheat, reaped from fields. Its definition is read-only after start-up.
#pragma once

#include "engine/vector_math.h"
#include "game/item/item.h"
#include "game/item/item_spawn_result.h"
#include "game/object/ids.h"

struct ItemWheat : Item {
    constexpr ItemWheat() : Item(ITEM_TYPE::ITEMWHEAT) {}
};
constexpr auto describe(Tag<ItemWheat>) {
    return record("ItemWheat", notes(Tradeable), base<Item>("item"));
}

// A fresh stack of this kind on the ground at the tile (spawn_item_in_world).
ItemSpawnResult spawn_itemwheat(world_tile tile, s64 count, player_id owner);
