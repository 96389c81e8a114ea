#include "game/item/item_search.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "engine/assert.h"
#include "game/item/item_pool.h"
#include "game/item/item_slot_storage.h"
#include "game/item/tool.h"
#include "game/navigation/chunk_route.h"
#include "game/navigation/interaction_path.h"
#include "game/simulation/committed_change_journal.h"
#include "game/world/chunk_group.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"

namespace {

// The distance the searches measure: between the tiles' corners, in world units.
f32 tile_corner_distance(world_tile a, world_tile b) {
    return distance(tile_to_world(a, 0), tile_to_world(b, 0));
}

bool is_free(const ItemStack& stack) {
    return !has_item_state(stack, ITEM_STATE::DESTROYED) && !has_item_state(stack, ITEM_STATE::RESERVED);
}

// A stack of the pool together with the slot that holds it on the ground of an active group, the
// way a walk over that group's ground slots would meet it; null slot when it lies elsewhere.
struct GroundStack {
    ItemStack* stack = nullptr;
    const ItemSlot* slot = nullptr;
};

GroundStack ground_stack(item_id id) {
    ItemSlot* slot = get_item_slot_raw(id);
    if (slot == nullptr || slot->owner.kind != OWNER_KIND::CHUNK_GROUP) return {};
    ItemStack* stack = slot_get_stack(slot);
    if (stack == nullptr) return {};
    return {stack, slot};
}

// The stacks of one kind lying in one chunk, with a distance that no tile corner of the chunk is
// nearer to the origin than.
struct GroundCell {
    f64 bound = 0;
    const ItemIdSet* ids = nullptr;
};

// A lower bound on tile_corner_distance from the origin to any tile of the chunk. The exact
// distance in world units is lowered by a margin above the float error of positions that far out
// (tile_to_world rounds each coordinate to 24 bits), so a chunk is never passed over too soon.
f64 chunk_distance_bound(world_tile origin, chunk_key chunk) {
    const TileBounds bounds = chunk_tile_bounds(chunk);
    auto gap = [](s64 from, s64 first, s64 last) -> f64 {
        if (from < first) return static_cast<f64>(first - from);
        if (from > last) return static_cast<f64>(from - last);
        return 0.0;
    };
    const f64 dx = gap(origin.x, bounds.first.x, bounds.last.x);
    const f64 dy = gap(origin.y, bounds.first.y, bounds.last.y);
    const f64 exact = std::sqrt(dx * dx + dy * dy) * static_cast<f64>(tile_world_units);
    auto size = [](s64 v) { return std::fabs(static_cast<f64>(v)); };
    const f64 reach = std::max({size(origin.x), size(origin.y), size(bounds.first.x), size(bounds.first.y),
                                size(bounds.last.x), size(bounds.last.y)});
    const f64 margin = 64.0 + reach * static_cast<f64>(tile_world_units) * 1e-6;
    return std::max(0.0, exact - margin - exact * 1e-6);
}

// Walks the ids of one kind in every active group's pool, in the active list's order.
template <class Visit>
void for_each_stack_of_kind(ITEM_TYPE kind, Visit&& visit) {
    for (ChunkGroup* group : tilemap.active_groups) {
        const ItemPool* pool = get_item_pool(group->id);
        if (pool == nullptr) continue;
        for (const s64 index : pool->stacks_by_kind[item_kind_slot(kind)]) {
            visit(pool->stacks[static_cast<std::size_t>(index)].id);
        }
    }
}

void reserve_stack(ItemStack& stack, const char* failure) {
    set_item_state(stack, ITEM_STATE::RESERVED);
    bump_item_revision(&stack);
    const bool recorded = record_item_committed_change(&stack, CommittedWorldOperation::UPDATE);
    ASSERT(recorded, "% stack=%", failure, stack.id);
}

// Sort keys that order every value: a NaN (a multiplier an operator's file made NaN) goes last,
// and the lower id settles what the comparators leave equal.
f32 orderable(f32 value, f32 nan_value) {
    return std::isnan(value) ? nan_value : value;
}

}  // namespace

s64 compare_float_keys(f32 a, f32 b) {
    const f32 d = a - b;
    if (d < 0) return -1;
    if (d > 0) return 1;
    return 0;
}

s64 compare_itemkeys(const ItemKey& a, const ItemKey& b) {
    return compare_float_keys(a.distance, b.distance);
}

s64 compare_itemkeys_by_distance_then_id(const ItemKey& a, const ItemKey& b) {
    if (a.distance != b.distance || std::isnan(a.distance) || std::isnan(b.distance)) {
        return compare_float_keys(a.distance, b.distance);
    }
    if (a.stack_id.value < b.stack_id.value) return -1;
    return a.stack_id.value > b.stack_id.value ? 1 : 0;
}

s64 compare_toolkeys(const ToolKey& a, const ToolKey& b) {
    if (a.work_rate_multiplier != b.work_rate_multiplier || std::isnan(a.work_rate_multiplier) ||
        std::isnan(b.work_rate_multiplier)) {
        return compare_float_keys(b.work_rate_multiplier, a.work_rate_multiplier);
    }
    return compare_float_keys(a.distance, b.distance);
}

std::optional<item_id> find_best_stack(ITEM_TYPE kind, world_tile origin, s64 min_count) {
    // The nearest stack that qualifies is the one a nearest-first walk over every candidate would
    // reserve. The chunks holding stacks of the kind are visited by how near they could be, and the
    // walk stops once the next chunk cannot hold anything as near as the best found.
    // The cells are kept as a heap, nearest on top, and taken off only as far as the walk goes: a
    // sort of all of them cost the chunks of the whole world that hold the kind, for every search.
    thread_local std::vector<GroundCell> cells;
    cells.clear();
    for (ChunkGroup* group : tilemap.active_groups) {
        const ItemPool* pool = get_item_pool(group->id);
        if (pool == nullptr) continue;
        for (const auto& [chunk, ids] : pool->ground_by_kind[item_kind_slot(kind)]) {
            cells.push_back({chunk_distance_bound(origin, chunk), &ids});
        }
    }
    const auto farther = [](const GroundCell& a, const GroundCell& b) { return a.bound > b.bound; };
    std::make_heap(cells.begin(), cells.end(), farther);
    ItemStack* best = nullptr;
    f32 best_distance = 0;
    while (!cells.empty()) {
        std::pop_heap(cells.begin(), cells.end(), farther);
        const GroundCell cell = cells.back();
        cells.pop_back();
        if (best != nullptr && cell.bound > static_cast<f64>(best_distance)) break;
        for (item_id id : *cell.ids) {
            const GroundStack ground = ground_stack(id);
            if (ground.stack == nullptr || ground.stack->item_type != kind || !is_free(*ground.stack) ||
                ground.stack->count < min_count) {
                continue;
            }
            const f32 d = tile_corner_distance(ground.slot->pos, origin);
            if (std::isnan(d)) continue;
            const s64 order = best == nullptr ? -1 : compare_float_keys(d, best_distance);
            if (order < 0 || (order == 0 && ground.stack->id < best->id)) {
                best = ground.stack;
                best_distance = d;
            }
        }
    }
    if (best == nullptr) return std::nullopt;
    reserve_stack(*best, "item reservation publication failed");
    return best->id;
}

std::optional<item_id> find_best_item(ITEM_TYPE kind, world_tile origin, s64 min_count) {
    return find_best_stack(kind, origin, min_count);
}

std::optional<item_id> find_best_owned_item(ITEM_TYPE kind, player_id player, world_tile origin, s64 min_count) {
    struct Candidate {
        ItemKey key;
        world_tile tile;
        chunk_group_id group;
    };
    std::vector<Candidate> candidates;
    for_each_stack_of_kind(kind, [&](item_id id) {
        const ItemStack* stack = get_item_raw(id);
        if (stack == nullptr || stack->owner_id != player || stack->count < min_count || !is_free(*stack)) return;
        const ItemSlot* slot = get_item_slot(id);
        if (slot == nullptr) return;
        if (slot->owner.kind != OWNER_KIND::CHUNK_GROUP && slot->owner.kind != OWNER_KIND::STOCKPILE) return;
        const ChunkGroup* group = get_chunk_group(slot->pos);
        if (group == nullptr) return;
        candidates.push_back({{id, tile_corner_distance(slot->pos, origin)}, slot->pos, group->id});
    });
    const f32 last = std::numeric_limits<f32>::infinity();
    std::sort(candidates.begin(), candidates.end(), [&](const Candidate& a, const Candidate& b) {
        const ItemKey ka{a.key.stack_id, orderable(a.key.distance, last)};
        const ItemKey kb{b.key.stack_id, orderable(b.key.distance, last)};
        return compare_itemkeys_by_distance_then_id(ka, kb) < 0;
    });
    // The path searches, the dear part, run nearest first and stop at the first that succeeds:
    // the same stack as searching every candidate and taking the nearest with a path.
    for (const Candidate& candidate : candidates) {
        if (!find_interaction_path(origin, candidate.tile, candidate.group, true).ok) continue;
        ItemStack* stack = get_item(candidate.key.stack_id);
        if (stack == nullptr) return std::nullopt;
        reserve_stack(*stack, "owned item reservation publication failed");
        return stack->id;
    }
    return std::nullopt;
}

std::optional<item_id> find_best_owned_tool(TOOL_ACTION action, player_id player, world_tile origin, world_tile target,
                                            s32 minimum_power) {
    struct Candidate {
        ToolKey key;
        chunk_key chunk;
    };
    std::vector<Candidate> candidates;
    for (u8 value = 1; value <= ITEM_TYPE_COUNT; ++value) {
        const ITEM_TYPE kind = item_type_from_value(value);
        const ToolCapability* capability = item_tool_capability(kind, action, minimum_power);
        if (capability == nullptr) continue;
        for_each_stack_of_kind(kind, [&](item_id id) {
            const GroundStack ground = ground_stack(id);
            if (ground.stack == nullptr || ground.stack->owner_id != player || !is_free(*ground.stack)) return;
            candidates.push_back(
                {{id, capability->work_rate_multiplier, tile_corner_distance(ground.slot->pos, target)},
                 chunk_key_of_tile(ground.slot->pos, 0)});
        });
    }
    const f32 lowest = -std::numeric_limits<f32>::infinity();
    const f32 last = std::numeric_limits<f32>::infinity();
    std::sort(candidates.begin(), candidates.end(), [&](const Candidate& a, const Candidate& b) {
        const ToolKey ka{a.key.stack_id, orderable(a.key.work_rate_multiplier, lowest),
                         orderable(a.key.distance, last)};
        const ToolKey kb{b.key.stack_id, orderable(b.key.work_rate_multiplier, lowest),
                         orderable(b.key.distance, last)};
        const s64 order = compare_toolkeys(ka, kb);
        return order != 0 ? order < 0 : ka.stack_id < kb.stack_id;
    });
    // The route tests run best first and stop at the first tool that passes; tools in one chunk
    // share the answer.
    const chunk_key origin_chunk = chunk_key_of_tile(origin, 0);
    const chunk_key target_chunk = chunk_key_of_tile(target, 0);
    boost::unordered_flat_map<chunk_key, bool> reachable;
    for (const Candidate& candidate : candidates) {
        auto known = reachable.find(candidate.chunk);
        if (known == reachable.end()) {
            const bool routes = generated_chunk_route_exists(origin_chunk, candidate.chunk) &&
                                generated_chunk_route_exists(candidate.chunk, target_chunk);
            known = reachable.emplace(candidate.chunk, routes).first;
        }
        if (!known->second) continue;
        ItemStack* stack = get_item(candidate.key.stack_id);
        if (stack == nullptr) return std::nullopt;
        reserve_stack(*stack, "tool reservation publication failed");
        return stack->id;
    }
    return std::nullopt;
}
