#include "game/navigation/tile_path.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "engine/log.h"
#include "game/navigation/local_search.h"
#include "game/navigation/path_text.h"
#include "game/world/chunk.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"

const Chunk* get_generated_chunk_for_pathfinding(chunk_key key) {
    const Chunk* chunk = get_chunk(key);
    return chunk_is_ready(chunk) ? chunk : nullptr;
}

bool is_traversable_generated_tile(world_tile tile) {
    const Chunk* chunk = get_generated_chunk_for_pathfinding(chunk_key_of_tile(tile, 0));
    return chunk && is_traversable(chunk, world_tile_to_chunk_tile(tile, 0));
}

bool is_traversable_for_pathfinding(world_tile tile) {
    return is_traversable_generated_tile(tile);
}

bool is_valid_pathfinding_origin(world_tile tile) {
    const Chunk* chunk = get_generated_chunk_for_pathfinding(chunk_key_of_tile(tile, 0));
    return chunk && get_local_tile(*chunk, world_tile_to_chunk_tile(tile, 0)) == TILE_TYPE::GRASS;
}

f32 h(world_tile a, world_tile b) {
    return distance(a, b);
}

s64 fewest_path_tiles(world_tile a, world_tile b) {
    return std::max(std::llabs(b.x - a.x), std::llabs(b.y - a.y)) + 1;
}

const Chunk* a_star_chunk(world_tile start, world_tile goal) {
    chunk_key key = chunk_key_of_tile(start, 0);
    if (!is_valid_pathfinding_origin(start) || !is_traversable_generated_tile(goal) ||
        key != chunk_key_of_tile(goal, 0)) {
        return nullptr;
    }
    return get_generated_chunk_for_pathfinding(key);
}

void warn_a_star_limit(world_tile start, world_tile goal, s64 expanded, s64 open_count) {
    log_warning(PATHFINDING, "A* took too long: start=% end=% distance=% steps=% open=%", start, goal,
                TwoDecimals{h(start, goal)}, expanded, open_count);
}

PathSearchResult a_star(world_tile start, world_tile goal) {
    const Chunk* chunk = a_star_chunk(start, goal);
    if (!chunk) return {};
    const world_tile goals[] = {goal};
    LocalSearchResult search = run_local_tile_search(*chunk, start, goals);
    if (search.outcome == LocalSearchOutcome::LIMIT) {
        warn_a_star_limit(start, goal, search.expanded, search.open_count);
    }
    if (search.outcome != LocalSearchOutcome::FOUND) return {};
    return {std::move(search.path), true};
}

void append_path_segment_forward(Path& destination, const Path& segment) {
    for (auto tile = segment.rbegin(); tile != segment.rend(); ++tile) {
        if (!destination.empty() && destination.back() == *tile) continue;
        destination.push_back(*tile);
    }
}

Path reverse_forward_path(const Path& path) {
    return Path(path.rbegin(), path.rend());
}
