// RawMeat: the item kind of raw meat, from hunted animals. Its definition is read-only after start-up.
#pragma once

#include "engine/vector_math.h"
#include "game/item/item.h"
#include "game/item/item_spawn_result.h"
#include "game/object/ids.h"

struct RawMeat : Item {
    constexpr RawMeat() : Item(ITEM_TYPE::RAWMEAT) {}
};
constexpr auto describe(Tag<RawMeat>) {
    return record("RawMeat", notes(Tradeable), base<Item>("item"));
}

// A fresh stack of this kind on the ground at the tile (spawn_item_in_world).
ItemSpawnResult spawn_raw_meat(world_tile tile, s64 count, player_id owner);
