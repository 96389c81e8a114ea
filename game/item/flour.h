// Flour: the item kind of flour, milled from wheat. Its definition is read-only after start-up.
#pragma once

#include "engine/vector_math.h"
#include "game/item/item.h"
#include "game/item/item_spawn_result.h"
#include "game/object/ids.h"

struct Flour : Item {
    constexpr Flour() : Item(ITEM_TYPE::FLOUR) {}
};
constexpr auto describe(Tag<Flour>) {
    return record("Flour", notes(Tradeable), base<Item>("item"));
}

// A fresh stack of this kind on the ground at the tile (spawn_item_in_world).
ItemSpawnResult spawn_flour(world_tile tile, s64 count, player_id owner);
