#include "game/navigation/local_search.h"

#include <array>
#include <memory>

#include "engine/assert.h"
#include "game/navigation/path_heap.h"
#include "game/world/chunk.h"
#include "game/world/chunk_regions.h"
#include "game/world/tile_geometry.h"

namespace {

// Offsets within a chunk run from -31 to 31 on each axis.
constexpr s64 offset_span = 2 * chunk_side_tiles - 1;

// The neighbour order of the search; it decides which of several equal paths is found.
constexpr std::array<vec2l, 8> neighbour_offsets{{
    {-1, 0},
    {0, -1},
    {1, 0},
    {0, 1},
    {1, 1},
    {1, -1},
    {-1, 1},
    {-1, -1},
}};

enum class Traversal : u8 { UNKNOWN, YES, NO };

// The distances of every offset inside a chunk, computed once by the world's own `distance`, so a
// search in local coordinates gets the very bits of one in world tiles.
const std::array<f32, offset_span * offset_span>& distance_table() {
    static const auto table = [] {
        std::array<f32, offset_span * offset_span> values{};
        for (s64 dy = -(chunk_side_tiles - 1); dy < chunk_side_tiles; ++dy) {
            for (s64 dx = -(chunk_side_tiles - 1); dx < chunk_side_tiles; ++dx) {
                std::size_t index =
                    static_cast<std::size_t>((dy + chunk_side_tiles - 1) * offset_span + dx + chunk_side_tiles - 1);
                values[index] = distance(world_tile{0, 0}, world_tile{dx, dy});
            }
        }
        return values;
    }();
    return table;
}

f32 offset_distance(const std::array<f32, offset_span * offset_span>& table, s64 dx, s64 dy) {
    return table[static_cast<std::size_t>((dy + chunk_side_tiles - 1) * offset_span + dx + chunk_side_tiles - 1)];
}

// One thread's search state. A tile's entries are valid only when its stamp is the current one, so
// a search starts without clearing 1024 entries.
struct Scratch {
    std::array<f32, chunk_tile_count> g{};
    std::array<f32, chunk_tile_count> f{};
    std::array<u16, chunk_tile_count> predecessor{};
    std::array<Traversal, chunk_tile_count> traversal{};
    std::array<u32, chunk_tile_count> stamp{};
    // The chunk's regions when the search began: a tile they mark untraversable stays so until a
    // way opens, which cannot happen while a search runs, so its traversal test is skipped.
    ChunkRegionLabels regions{};
    bool have_regions = false;
    u32 current = 0;
    BasicPathHeap<u16> open;
    bool busy = false;

    void begin() {
        ASSERT(!busy, "a local tile search started inside another on the same thread");
        busy = true;
        current += 1;
        if (current == 0) {
            stamp.fill(0);
            current = 1;
        }
        open.count = 0;
    }

    void touch(u16 index) {
        if (stamp[index] == current) return;
        stamp[index] = current;
        g[index] = path_score_absent;
        f[index] = path_score_absent;
        traversal[index] = Traversal::UNKNOWN;
    }
};

Scratch& thread_scratch() {
    thread_local std::unique_ptr<Scratch> scratch = std::make_unique<Scratch>();
    return *scratch;
}

struct BusyScope {
    Scratch& scratch;
    ~BusyScope() { scratch.busy = false; }
};

u16 local_index(s64 x, s64 y) {
    return static_cast<u16>(y * chunk_side_tiles + x);
}

struct LocalGoals {
    std::array<vec2l, 8> tiles{};  // local tiles
    std::array<u16, 8> indices{};
    std::size_t count = 0;
};

LocalGoals local_goals(chunk_key key, std::span<const world_tile> goals) {
    ASSERT(!goals.empty() && goals.size() <= 8, "a local tile search takes 1 to 8 goals, not %", goals.size());
    LocalGoals out;
    for (world_tile goal : goals) {
        ASSERT(chunk_key_of_tile(goal, 0) == key, "goal % lies outside the searched chunk %", goal, key);
        local_tile local = world_tile_to_chunk_tile(goal, 0);
        out.tiles[out.count] = local;
        out.indices[out.count] = local_index(local.x, local.y);
        out.count += 1;
    }
    return out;
}

// The first smallest distance in goal order, as `nearest_goal_distance` takes it.
f32 nearest_local_goal(const std::array<f32, offset_span * offset_span>& table, const LocalGoals& goals, s64 x, s64 y) {
    f32 best = path_score_absent;
    for (std::size_t i = 0; i < goals.count; ++i) {
        f32 d = offset_distance(table, goals.tiles[i].x - x, goals.tiles[i].y - y);
        if (d < best) best = d;
    }
    return best;
}

bool is_local_goal(const LocalGoals& goals, u16 index) {
    for (std::size_t i = 0; i < goals.count; ++i) {
        if (goals.indices[i] == index) return true;
    }
    return false;
}

Path build_local_path(const Scratch& scratch, world_tile base, u16 goal, u16 start) {
    Path path;
    u16 at = goal;
    while (at != start) {
        path.push_back(world_tile{base.x + at % chunk_side_tiles, base.y + at / chunk_side_tiles});
        at = scratch.predecessor[at];
    }
    path.push_back(world_tile{base.x + start % chunk_side_tiles, base.y + start / chunk_side_tiles});
    return path;
}

}  // namespace

LocalSearchResult run_local_tile_search(const Chunk& chunk, world_tile start, std::span<const world_tile> goals) {
    const auto& table = distance_table();
    const f32 side_cost = offset_distance(table, 1, 0);
    const f32 diagonal_cost = offset_distance(table, 1, 1);
    const world_tile base = chunk_tile_bounds(chunk.key).first;
    const LocalGoals local = local_goals(chunk.key, goals);
    const local_tile start_local = world_tile_to_chunk_tile(start, 0);
    const u16 start_index = local_index(start_local.x, start_local.y);

    Scratch& scratch = thread_scratch();
    scratch.begin();
    BusyScope busy{scratch};
    scratch.have_regions = copy_chunk_regions(chunk, scratch.regions);
    auto score = [&scratch](u16 entry) { return scratch.f[entry]; };

    scratch.touch(start_index);
    scratch.g[start_index] = 0;
    scratch.f[start_index] = nearest_local_goal(table, local, start_local.x, start_local.y);
    heap_insert_scored(scratch.open, start_index, score);

    LocalSearchResult result;
    while (scratch.open.count > 0) {
        if (result.expanded > tile_search_expansion_limit) {
            result.outcome = LocalSearchOutcome::LIMIT;
            result.open_count = scratch.open.count;
            return result;
        }
        u16 current = 0;
        heap_extract_scored(scratch.open, current, score);
        if (!chunk_is_ready(&chunk)) {
            result.outcome = LocalSearchOutcome::CHUNK_LOST;
            result.open_count = scratch.open.count;
            return result;
        }
        if (is_local_goal(local, current)) {
            result.outcome = LocalSearchOutcome::FOUND;
            result.path = build_local_path(scratch, base, current, start_index);
            result.reached_goal = result.path.front();
            result.open_count = scratch.open.count;
            return result;
        }
        const s64 cx = current % chunk_side_tiles;
        const s64 cy = current / chunk_side_tiles;
        const f32 current_g = scratch.g[current];
        for (vec2l offset : neighbour_offsets) {
            const s64 nx = cx + offset.x;
            const s64 ny = cy + offset.y;
            if (nx < 0 || nx >= chunk_side_tiles || ny < 0 || ny >= chunk_side_tiles) continue;
            const u16 next = local_index(nx, ny);
            scratch.touch(next);
            if (scratch.traversal[next] == Traversal::UNKNOWN) {
                const bool open =
                    !(scratch.have_regions && scratch.regions[next] == 0) && is_traversable(&chunk, local_tile{nx, ny});
                scratch.traversal[next] = open ? Traversal::YES : Traversal::NO;
            }
            if (scratch.traversal[next] == Traversal::NO) continue;
            const f32 tentative = current_g + (offset.x != 0 && offset.y != 0 ? diagonal_cost : side_cost);
            if (tentative < scratch.g[next]) {
                scratch.predecessor[next] = current;
                scratch.g[next] = tentative;
                scratch.f[next] = tentative + nearest_local_goal(table, local, nx, ny);
                // A push the storage cannot take is left out; the search goes on without it.
                heap_insert_scored(scratch.open, next, score);
            }
        }
        result.expanded += 1;
    }
    result.outcome = LocalSearchOutcome::EXHAUSTED;
    return result;
}
