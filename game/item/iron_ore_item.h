// IronOreItem: the item kind of iron ore, mined from deposits. Its definition is read-only after start-up.
#pragma once

#include "engine/vector_math.h"
#include "game/item/item.h"
#include "game/item/item_spawn_result.h"
#include "game/object/ids.h"

struct IronOreItem : Item {
    constexpr IronOreItem() : Item(ITEM_TYPE::IRONOREITEM) {}
};
constexpr auto describe(Tag<IronOreItem>) {
    return record("IronOreItem", notes(Tradeable), base<Item>("item"));
}

// A fresh stack of this kind on the ground at the tile (spawn_item_in_world).
ItemSpawnResult spawn_iron_ore_item(world_tile tile, s64 count, player_id owner);
