// Gold: the item kind of gold, the currency of the exchanges; it has no order book. Its definition is read-only after
// start-up.
#pragma once

#include "engine/vector_math.h"
#include "game/item/item.h"
#include "game/item/item_spawn_result.h"
#include "game/object/ids.h"

struct Gold : Item {
    constexpr Gold() : Item(ITEM_TYPE::GOLD) {}
};
constexpr auto describe(Tag<Gold>) {
    return record("Gold", base<Item>("item"));
}

// A fresh stack of this kind on the ground at the tile (spawn_item_in_world).
ItemSpawnResult spawn_gold(player_id owner, world_tile tile, s64 count);
