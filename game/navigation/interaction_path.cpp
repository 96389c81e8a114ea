#include "game/navigation/interaction_path.h"

#include <array>

#include "engine/assert.h"
#include "engine/log.h"
#include "game/navigation/chunk_route.h"
#include "game/navigation/chunk_route_memory.h"
#include "game/navigation/local_search.h"
#include "game/navigation/path_heap.h"
#include "game/navigation/path_text.h"
#include "game/world/chunk_group.h"
#include "game/world/chunk_regions.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"

namespace {

// The side neighbours first, then the diagonal ones; not the neighbour order of the tile search.
constexpr std::array<vec2l, 8> interaction_offsets{{
    {-1, 0},
    {0, -1},
    {1, 0},
    {0, 1},
    {-1, -1},
    {1, -1},
    {1, 1},
    {-1, 1},
}};
constexpr std::size_t side_offset_count = 4;

struct TileList8 {
    std::array<world_tile, multi_goal_limit> tiles{};
    std::size_t count = 0;

    void push(world_tile tile) {
        ASSERT(count < tiles.size(), "more than % tiles in a fixed list", tiles.size());
        tiles[count++] = tile;
    }
    std::span<const world_tile> view() const { return {tiles.data(), count}; }
};

bool passes_group_test(world_tile tile, chunk_group_id group) {
    if (!group) return true;
    const ChunkGroup* found = get_chunk_group(tile);
    return found && found->id == group;
}

// Goals the chunk's regions wall off from the start would cost a search that expands every tile it
// can reach and fails. Only the search as a whole may be skipped: leaving out some goals would
// change its estimate and so the path it finds.
bool any_goal_reachable(const Chunk& chunk, world_tile start, std::span<const world_tile> goals) {
    std::array<local_tile, multi_goal_limit> locals{};
    for (std::size_t i = 0; i < goals.size(); ++i) locals[i] = world_tile_to_chunk_tile(goals[i], 0);
    return chunk_tiles_reachable(chunk, world_tile_to_chunk_tile(start, 0), {locals.data(), goals.size()}) != 0;
}

}  // namespace

f32 nearest_goal_distance(world_tile tile, std::span<const world_tile> goals) {
    f32 best = path_score_absent;
    for (world_tile goal : goals) {
        f32 d = h(tile, goal);
        if (d < best) best = d;
    }
    return best;
}

MultiGoalPathResult a_star_multi_goal(world_tile start, std::span<const world_tile> goals) {
    if (!is_valid_pathfinding_origin(start)) return {};
    chunk_key key = chunk_key_of_tile(start, 0);
    TileList8 valid;
    for (world_tile goal : goals) {
        if (chunk_key_of_tile(goal, 0) == key && is_traversable_generated_tile(goal)) valid.push(goal);
    }
    if (valid.count == 0) return {};
    const Chunk* chunk = get_generated_chunk_for_pathfinding(key);
    if (!any_goal_reachable(*chunk, start, valid.view())) return {};
    LocalSearchResult search = run_local_tile_search(*chunk, start, valid.view());
    if (search.outcome == LocalSearchOutcome::LIMIT) {
        log_warning(PATHFINDING, "A* (multi-goal) took too long: start=% goals=% steps=% open=%", start,
                    TileList{valid.view()}, search.expanded, search.open_count);
    }
    if (search.outcome != LocalSearchOutcome::FOUND) return {};
    return {std::move(search.path), search.reached_goal, true};
}

InteractionPathResult find_interaction_path(world_tile start, world_tile target, chunk_group_id group,
                                            bool allow_diagonal) {
    if (!get_generated_chunk_for_pathfinding(chunk_key_of_tile(target, 0))) return {};
    // The target and its neighbours across a border mostly share their chunk, and so the route.
    ChunkRouteReuse reuse;
    if (passes_group_test(target, group) && is_traversable_generated_tile(target)) {
        PathSearchResult direct = find_path(start, target);
        if (direct.ok) return {std::move(direct.path), target, true};
    }

    chunk_key start_chunk = chunk_key_of_tile(start, 0);
    TileList8 same_chunk;
    TileList8 other_chunks;
    std::size_t offset_count = allow_diagonal ? interaction_offsets.size() : side_offset_count;
    for (std::size_t i = 0; i < offset_count; ++i) {
        world_tile next = target + interaction_offsets[i];
        if (!is_traversable_generated_tile(next) || !passes_group_test(next, group)) continue;
        (chunk_key_of_tile(next, 0) == start_chunk ? same_chunk : other_chunks).push(next);
    }

    InteractionPathResult result;
    if (same_chunk.count > 0) {
        MultiGoalPathResult local = a_star_multi_goal(start, same_chunk.view());
        if (local.ok) result = {std::move(local.path), local.reached_goal, true};
    }
    // By tile count, not by cost: a candidate of equal length does not replace the result so far.
    // A path has at least one tile more than the steps it needs on its longer axis, so a candidate
    // that cannot come out shorter is not searched at all.
    for (world_tile next : other_chunks.view()) {
        if (result.ok && fewest_path_tiles(start, next) >= static_cast<s64>(result.path.size())) continue;
        PathSearchResult candidate = find_path(start, next);
        if (candidate.ok && (!result.ok || candidate.path.size() < result.path.size())) {
            result = {std::move(candidate.path), next, true};
        }
    }
    return result;
}
