// Pickaxe: the item kind of the pickaxe, a mining tool; tools have no order book. Its definition is read-only after
// start-up.
#pragma once

#include "engine/vector_math.h"
#include "game/item/item.h"
#include "game/item/item_spawn_result.h"
#include "game/object/ids.h"

struct Pickaxe : Item {
    constexpr Pickaxe() : Item(ITEM_TYPE::PICKAXE) { tool = single_tool_definition(TOOL_ACTION::MINING); }
};
constexpr auto describe(Tag<Pickaxe>) {
    return record("Pickaxe", base<Item>("item"));
}

// One of this kind on the ground at the tile for the player (spawn_item_in_world with count 1).
ItemSpawnResult spawn_pickaxe(player_id owner, world_tile tile);
