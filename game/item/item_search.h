// Item searches: picking the stack a worker is to fetch and reserving it, so that no later search
// hands out the same stack. `find_best_stack` takes any stack of a kind lying on the ground (the
// haul tasks' logs and recipe inputs); `find_best_owned_item` a player's own stack on the ground or
// in a stockpile that a path reaches (the eating step's bread); `find_best_owned_tool` a player's
// best tool on the ground for an action. `find_best_log` lives with the Log kind.
//
// A reservation is the RESERVED flag on the stack, journalled as an ITEM UPDATE; the caller keeps
// the id and clears the flag (bump, UPDATE) when it lets the stack go. A journal that refuses the
// UPDATE is a fatal assertion.
//
// Threads: the searches read every active group's pool and write the reserved stack: on the main
// thread, or on a group thread under the world mutex.
#pragma once

#include <optional>

#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/item/item.h"
#include "game/object/ids.h"

// A candidate of the stack searches; the distance is between the tiles' corners in world units.
struct ItemKey {
    item_id stack_id{};
    f32 distance = 0;
};

// A candidate of the tool search: the multiplier of the capability that qualified it, and the
// distance from the tool to the work.
struct ToolKey {
    item_id stack_id{};
    f32 work_rate_multiplier = 0;
    f32 distance = 0;
};

// -1 when the first goes first, 1 when the second does, 0 when equal (also when a - b is NaN).
s64 compare_float_keys(f32 a, f32 b);
// Nearest first; no tie-break.
s64 compare_itemkeys(const ItemKey& a, const ItemKey& b);
// Nearest first, then the lower stack id.
s64 compare_itemkeys_by_distance_then_id(const ItemKey& a, const ItemKey& b);
// The greater multiplier first, then the nearer.
s64 compare_toolkeys(const ToolKey& a, const ToolKey& b);

// The nearest live, unreserved stack of `kind` with at least `min_count`, lying on the ground of any
// active group, whoever owns it; reserved. None when there is none.
std::optional<item_id> find_best_stack(ITEM_TYPE kind, world_tile origin, s64 min_count);
std::optional<item_id> find_best_item(ITEM_TYPE kind, world_tile origin, s64 min_count);
// The nearest (then lowest-id) live, unreserved stack of `kind` owned by `player` with at least
// `min_count`, on the ground or in a stockpile, that an interaction path from `origin` reaches.
std::optional<item_id> find_best_owned_item(ITEM_TYPE kind, player_id player, world_tile origin, s64 min_count);
// The player's tool lying on the ground with the best capability for `action` at `minimum_power`,
// nearest to the work at `target` among equals, whose chunk a route over generated chunks joins
// from the origin's chunk and to the target's.
std::optional<item_id> find_best_owned_tool(TOOL_ACTION action, player_id player, world_tile origin, world_tile target,
                                            s32 minimum_power);
