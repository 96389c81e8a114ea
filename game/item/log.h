// Log: the item kind of logs, felled from trees and needed to build. Its definition is read-only after start-up.
#pragma once

#include <optional>

#include "engine/vector_math.h"
#include "game/item/item.h"
#include "game/item/item_spawn_result.h"
#include "game/object/ids.h"

struct Log : Item {
    constexpr Log() : Item(ITEM_TYPE::LOG) {}
};
constexpr auto describe(Tag<Log>) {
    return record("Log", notes(Tradeable), base<Item>("item"));
}

// A fresh stack of this kind on the ground at the tile (spawn_item_in_world).
ItemSpawnResult spawn_log(world_tile tile, s64 count, player_id owner);

// The nearest unreserved log lying on the ground anywhere (find_best_stack of Log, at least one),
// reserved; none when there is none.
std::optional<item_id> find_best_log(world_tile origin);
