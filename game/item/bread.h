// Bread: the item kind of bread, what elf workers eat. Its definition is read-only after start-up.
#pragma once

#include "engine/vector_math.h"
#include "game/item/item.h"
#include "game/item/item_spawn_result.h"
#include "game/object/ids.h"

struct Bread : Item {
    constexpr Bread() : Item(ITEM_TYPE::BREAD) {}
};
constexpr auto describe(Tag<Bread>) {
    return record("Bread", notes(Tradeable), base<Item>("item"));
}

// A fresh stack of this kind on the ground at the tile (spawn_item_in_world).
ItemSpawnResult spawn_bread(world_tile tile, s64 count, player_id owner);
