// Axe: the item kind of the axe, a woodcutting tool; tools have no order book. Its definition is read-only after
// start-up.
#pragma once

#include "engine/vector_math.h"
#include "game/item/item.h"
#include "game/item/item_spawn_result.h"
#include "game/object/ids.h"

struct Axe : Item {
    constexpr Axe() : Item(ITEM_TYPE::AXE) { tool = single_tool_definition(TOOL_ACTION::WOODCUTTING); }
};
constexpr auto describe(Tag<Axe>) {
    return record("Axe", base<Item>("item"));
}

// One of this kind on the ground at the tile for the player (spawn_item_in_world with count 1).
ItemSpawnResult spawn_axe(player_id owner, world_tile tile);
