// Berry: the item kind of berries, gathered from bushes. Its definition is read-only after start-up.
#pragma once

#include "engine/vector_math.h"
#include "game/item/item.h"
#include "game/item/item_spawn_result.h"
#include "game/object/ids.h"

struct Berry : Item {
    constexpr Berry() : Item(ITEM_TYPE::BERRY) {}
};
constexpr auto describe(Tag<Berry>) {
    return record("Berry", notes(Tradeable), base<Item>("item"));
}

// A fresh stack of this kind on the ground at the tile (spawn_item_in_world).
ItemSpawnResult spawn_berry(world_tile tile, s64 count, player_id owner);
