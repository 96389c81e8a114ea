#include "game/navigation/chunk_route.h"

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <cstdlib>
#include <memory>
#include <optional>

#include "engine/assert.h"
#include "engine/log.h"
#include "game/navigation/chunk_route_memory.h"
#include "game/navigation/failed_path_memory.h"
#include "game/navigation/path_heap.h"
#include "game/navigation/tile_path_memory.h"
#include "game/world/chunk.h"
#include "game/world/chunk_regions.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"

namespace {

constexpr LogTags path_verbose = PATHFINDING | Log_Flags::VERBOSE_ONLY;

// The neighbour order of the chunk search; it decides which of several equal routes is found.
constexpr std::array<vec2l, 4> chunk_neighbour_offsets{{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}};

// One thread's chunk search state, by the chunk's slot in the world store (`Tilemap::chunks`), so a
// search reads flat arrays instead of hash tables. A slot's entries are valid only when its stamp is
// the current search's, so a search starts without clearing them. Reused from call to call.
struct ChunkSearchScratch {
    std::vector<f32> g;
    std::vector<f32> f;
    std::vector<u32> predecessor;
    std::vector<u32> stamp;
    u32 current = 0;
    BasicPathHeap<u32> open;
    bool busy = false;

    void begin(std::size_t slots) {
        if (stamp.size() < slots) {
            g.resize(slots);
            f.resize(slots);
            predecessor.resize(slots);
            stamp.resize(slots, 0);
        }
        current += 1;
        if (current == 0) {
            std::ranges::fill(stamp, 0u);
            current = 1;
        }
        open.count = 0;
    }

    void touch(u32 slot) {
        if (stamp[slot] == current) return;
        stamp[slot] = current;
        g[slot] = path_score_absent;
        f[slot] = path_score_absent;
    }
};

struct ChunkSearchScope {
    ChunkSearchScratch& scratch;

    ChunkSearchScope() : scratch(thread_scratch()) {
        ASSERT(!scratch.busy, "a chunk search started inside another on the same thread");
        scratch.busy = true;
        scratch.begin(tilemap.chunks.size());
    }
    ~ChunkSearchScope() { scratch.busy = false; }
    ChunkSearchScope(const ChunkSearchScope&) = delete;
    ChunkSearchScope& operator=(const ChunkSearchScope&) = delete;

    static ChunkSearchScratch& thread_scratch() {
        thread_local std::unique_ptr<ChunkSearchScratch> scratch = std::make_unique<ChunkSearchScratch>();
        return *scratch;
    }
};

// The slot of a READY chunk.
std::optional<u32> ready_chunk_slot(chunk_key key) {
    const auto found = tilemap.chunk_table.find(key);
    if (found == tilemap.chunk_table.end() || !chunk_is_ready(tilemap.chunks[found->second].get())) {
        return std::nullopt;
    }
    return found->second;
}

// The local tiles of facing pair i on the border from `from` towards its side neighbour.
struct BorderPair {
    local_tile in_from{};
    local_tile in_to{};
};

BorderPair border_pair(vec2l direction, s64 i) {
    const s64 last = chunk_side_tiles - 1;
    if (direction.x == 1) return {{last, i}, {0, i}};
    if (direction.x == -1) return {{0, i}, {last, i}};
    if (direction.y == 1) return {{i, last}, {i, 0}};
    return {{i, 0}, {i, last}};
}

struct Border {
    const Chunk* from = nullptr;
    const Chunk* to = nullptr;
    vec2l direction{};
};

// Both chunks READY and side neighbours; otherwise a border with null chunks.
Border border_between(chunk_key from, chunk_key to) {
    const Chunk* from_chunk = get_generated_chunk_for_pathfinding(from);
    const Chunk* to_chunk = get_generated_chunk_for_pathfinding(to);
    if (!from_chunk || !to_chunk) return {};
    vec2l direction = to - from;
    if (std::llabs(direction.x) + std::llabs(direction.y) != 1) return {};
    return {from_chunk, to_chunk, direction};
}

// The facing tile is tested only when the tile on the near side is traversable.
bool is_portal(const Border& border, const BorderPair& pair) {
    return is_traversable(border.from, pair.in_from) && is_traversable(border.to, pair.in_to);
}

ChunkRoute build_route(const ChunkSearchScratch& scratch, u32 start, u32 end) {
    ChunkRoute route;
    u32 at = end;
    while (at != start) {
        route.push_back(tilemap.chunks[at]->key);
        at = scratch.predecessor[at];
    }
    route.push_back(tilemap.chunks[start]->key);
    return route;
}

}  // namespace

std::vector<ChunkPortal> find_portals_between_chunks(chunk_key from, chunk_key to) {
    std::vector<ChunkPortal> portals;
    Border border = border_between(from, to);
    if (!border.from) return portals;
    for (s64 i = 0; i < chunk_side_tiles; ++i) {
        BorderPair pair = border_pair(border.direction, i);
        if (is_portal(border, pair)) {
            portals.push_back(
                {chunk_tile_to_world_tile(from, pair.in_from, 0), chunk_tile_to_world_tile(to, pair.in_to, 0)});
        }
    }
    return portals;
}

namespace {

// Only the pairs whose two tiles the regions leave open are tested: the others are closed for sure,
// so the answer is the one testing every pair gives.
bool border_has_portal(const Border& border) {
    u32 candidates = chunk_open_edge_tiles(*border.from, border.direction) &
                     chunk_open_edge_tiles(*border.to, vec2l{-border.direction.x, -border.direction.y});
    while (candidates != 0) {
        const s64 i = std::countr_zero(candidates);
        candidates &= candidates - 1u;
        if (is_portal(border, border_pair(border.direction, i))) return true;
    }
    return false;
}

}  // namespace

bool chunks_share_traversable_portal(chunk_key a, chunk_key b) {
    Border border = border_between(a, b);
    return border.from && border_has_portal(border);
}

f32 chunk_path_h(chunk_key a, chunk_key b) {
    return distance(a, b);
}

ChunkRouteResult find_chunk_path(chunk_key start, chunk_key end) {
    const std::optional<u32> start_slot = ready_chunk_slot(start);
    const std::optional<u32> end_slot = ready_chunk_slot(end);
    if (!start_slot || !end_slot) return {};
    ChunkSearchScope scope;
    ChunkSearchScratch& s = scope.scratch;
    auto score = [&s](u32 slot) { return s.f[slot]; };
    s.touch(*start_slot);
    s.g[*start_slot] = 0;
    s.f[*start_slot] = chunk_path_h(start, end);
    heap_insert_scored(s.open, *start_slot, score);

    s64 expanded = 0;
    while (s.open.count > 0) {
        if (expanded > chunk_search_expansion_limit) {
            log_warning(PATHFINDING, "Chunk A* took too long: start=% end=% steps=% open=%", start, end, expanded,
                        s.open.count);
            return {};
        }
        u32 current = 0;
        heap_extract_scored(s.open, current, score);
        if (current == *end_slot) return {build_route(s, *start_slot, *end_slot), true};
        const Chunk* current_chunk = tilemap.chunks[current].get();
        const f32 current_g = s.g[current];
        for (vec2l offset : chunk_neighbour_offsets) {
            const chunk_key next = current_chunk->key + offset;
            const std::optional<u32> next_slot = ready_chunk_slot(next);
            if (!next_slot) continue;
            // A neighbour reached as cheaply before gains nothing through this border, open or not, so
            // the border, the costly part of the step, is tested only when the step would improve it.
            const f32 tentative = current_g + 1.0f;
            s.touch(*next_slot);
            if (!(tentative < s.g[*next_slot])) continue;
            if (border_has_portal({current_chunk, tilemap.chunks[*next_slot].get(), offset})) {
                s.predecessor[*next_slot] = current;
                s.g[*next_slot] = tentative;
                s.f[*next_slot] = tentative + chunk_path_h(next, end);
                // A push the storage cannot take is left out; the search goes on without it.
                heap_insert_scored(s.open, *next_slot, score);
            }
        }
        expanded += 1;
    }
    return {};
}

// The same test the search makes for each step, along the whole route: every chunk still ready and
// each pair of neighbours still sharing a portal. A route that passes is a route that exists.
// Each chunk is looked up once, its border with the one before it tested from the two records.
bool chunk_route_still_open(const ChunkRoute& route) {
    const Chunk* previous = nullptr;
    for (std::size_t i = 0; i < route.size(); ++i) {
        const Chunk* chunk = get_generated_chunk_for_pathfinding(route[i]);
        if (!chunk) return false;
        if (previous) {
            const vec2l direction = route[i - 1] - route[i];
            if (std::llabs(direction.x) + std::llabs(direction.y) != 1) return false;
            if (!border_has_portal({chunk, previous, direction})) return false;
        }
        previous = chunk;
    }
    return !route.empty();
}

namespace {

// The route `find_chunk_path` finds now, from the memory of the routes found while nothing changed.
ChunkRouteResult remembered_chunk_path(chunk_key start, chunk_key end) {
    // Read before the search: a change while it runs makes its answer count for nothing.
    const ChunkRouteStamp stamp = current_chunk_route_stamp();
    if (std::optional<ChunkRouteResult> known = recall_found_chunk_route(start, end, stamp)) return std::move(*known);
    ChunkRouteResult found = find_chunk_path(start, end);
    remember_found_chunk_route(start, end, stamp, found);
    return found;
}

}  // namespace

bool generated_chunk_route_exists(chunk_key a, chunk_key b) {
    if (a == b) return get_generated_chunk_for_pathfinding(a) != nullptr;
    // Read before the search: a way opened while it runs makes its answer count for nothing.
    const u64 revision = chunk_traversal_revision();
    switch (recall_chunk_route_existence(a, b, revision)) {
        case RememberedRouteExistence::EXISTS:
            return true;
        case RememberedRouteExistence::MISSING:
            return false;
        case RememberedRouteExistence::UNKNOWN:
            break;
    }
    // A worker offered a task asks this from its own chunk to the task's, and its walk there then
    // asks `find_path` for the same route: the search made here, or the walk's, serves both.
    ChunkRouteResult found = remembered_chunk_path(a, b);
    const bool exists = found.ok;
    remember_chunk_route_existence(a, b, revision, std::move(found));
    return exists;
}

namespace {

// Bit i set when the search from `current` may reach the exit of portal i; a portal walled off from
// it would only cost a search that expands everything it reaches and fails.
u32 reachable_exits(world_tile current, chunk_key from, const std::vector<ChunkPortal>& portals) {
    const Chunk* chunk = get_generated_chunk_for_pathfinding(from);
    if (!chunk || chunk_key_of_tile(current, 0) != from || portals.size() > chunk_reach_goal_limit) return ~u32{0};
    std::array<local_tile, chunk_reach_goal_limit> exits{};
    for (std::size_t i = 0; i < portals.size(); ++i) exits[i] = world_tile_to_chunk_tile(portals[i].exit, 0);
    return chunk_tiles_reachable(*chunk, world_tile_to_chunk_tile(current, 0), {exits.data(), portals.size()});
}

}  // namespace

PortalSegmentResult choose_portal_segment(world_tile current, chunk_key from, chunk_key to, world_tile target) {
    std::vector<ChunkPortal> portals = find_portals_between_chunks(from, to);
    const u32 reachable = reachable_exits(current, from, portals);

    // The cost of a portal is its segment's tile count plus the distance from its entry to the
    // target; the lowest wins, the earliest along the edge among equals. A portal whose least
    // possible cost cannot beat the best so far is not searched, so trying portals cheapest bound
    // first skips most searches and still picks the very portal that trying all in order would.
    struct Candidate {
        f32 bound = 0;
        f32 rest = 0;  // h(entry, target)
        std::size_t index = 0;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(portals.size());
    for (std::size_t i = 0; i < portals.size(); ++i) {
        f32 rest = h(portals[i].entry, target);
        f32 bound = static_cast<f32>(fewest_path_tiles(current, portals[i].exit)) + rest;
        candidates.push_back({bound, rest, i});
    }
    std::ranges::sort(candidates, [](const Candidate& a, const Candidate& b) {
        return a.bound < b.bound || (a.bound == b.bound && a.index < b.index);
    });

    PortalSegmentResult best;
    f32 best_cost = path_score_absent;
    std::size_t best_index = 0;
    for (const Candidate& candidate : candidates) {
        if (best.ok &&
            (candidate.bound > best_cost || (candidate.bound == best_cost && candidate.index > best_index))) {
            break;
        }
        if ((reachable & (u32{1} << candidate.index)) == 0) continue;
        PathSearchResult segment = remembered_a_star(current, portals[candidate.index].exit);
        if (!segment.ok) continue;
        f32 cost = static_cast<f32>(segment.path.size()) + candidate.rest;
        if (!best.ok || cost < best_cost || (cost == best_cost && candidate.index < best_index)) {
            best.segment = std::move(segment.path);
            best.entry = portals[candidate.index].entry;
            best.ok = true;
            best_cost = cost;
            best_index = candidate.index;
        }
    }

    if (!best.ok) {
        log_info(path_verbose, "portal stitch failed: from_chunk=% to_chunk=% current=% target=% portals=%", from, to,
                 current, target, portals.size());
        return {};
    }
    log_info(path_verbose, "portal stitch: from_chunk=% to_chunk=% current=% exit=% entry=% local_len=% portals=%",
             from, to, current, best.segment.front(), best.entry, best.segment.size(), portals.size());
    return best;
}

namespace {

// The border steps of `find_path`: from the start tile, portal by portal along the route (start
// chunk last, end chunk first), into the end chunk. Appends in walking order (start first) and
// returns the tile reached in the end chunk, or none after logging the failed step.
std::optional<world_tile> walk_route_borders(const ChunkRoute& route, world_tile start, world_tile end, Path& walk) {
    world_tile current = start;
    for (std::size_t i = route.size(); i > 1; --i) {
        chunk_key from = route[i - 1];
        chunk_key to = route[i - 2];
        PortalSegmentResult step = choose_portal_segment(current, from, to, end);
        if (!step.ok) {
            log_info(path_verbose,
                     "hierarchical path failed: no local portal segment start=% end=% current=% from_chunk=% "
                     "to_chunk=%",
                     start, end, current, from, to);
            return std::nullopt;
        }
        append_path_segment_forward(walk, step.segment);
        if (walk.empty() || walk.back() != step.entry) walk.push_back(step.entry);
        current = step.entry;
    }
    return current;
}

// Where the border steps cannot go on: a border none of whose portals they can reach, or, with
// `at_end`, the end tile cut off from every entry of the end chunk they can stand on.
struct BrokenBorder {
    chunk_key from{};
    chunk_key to{};
    bool at_end = false;
};

std::size_t label_index(local_tile local) {
    return static_cast<std::size_t>(local.y * chunk_side_tiles + local.x);
}

// Whether the border steps can succeed at all. The regions the steps may stand in are carried along
// the route, border by border, through every portal whose exit lies in one of them. After each
// border the steps stand in the entry region of the one portal they chose, which is among those;
// so when no portal of some border, or else the end tile, lies in any of them, the steps would fail
// after running their searches, and the border is returned. Stale regions only say "maybe".
std::optional<BrokenBorder> broken_portal_chain(const ChunkRoute& route, world_tile start, world_tile end) {
    using RegionSet = std::bitset<chunk_tile_count + 1>;
    ChunkRegionLabels here{};
    ChunkRegionLabels next{};
    const Chunk* start_chunk = get_generated_chunk_for_pathfinding(route.back());
    if (!start_chunk || !copy_chunk_regions(*start_chunk, here)) return std::nullopt;
    RegionSet regions;
    const StartRegions first = start_regions(here, world_tile_to_chunk_tile(start, 0));
    for (std::size_t i = 0; i < first.count; ++i) regions.set(first.labels[i]);
    for (std::size_t i = route.size(); i > 1; --i) {
        const chunk_key from = route[i - 1];
        const chunk_key to = route[i - 2];
        const Chunk* to_chunk = get_generated_chunk_for_pathfinding(to);
        if (!to_chunk || !copy_chunk_regions(*to_chunk, next)) return std::nullopt;
        RegionSet entered;
        for (s64 k = 0; k < chunk_side_tiles; ++k) {
            const BorderPair pair = border_pair(to - from, k);
            const u16 exit_region = here[label_index(pair.in_from)];
            const u16 entry_region = next[label_index(pair.in_to)];
            if (exit_region != 0 && entry_region != 0 && regions.test(exit_region)) entered.set(entry_region);
        }
        if (entered.none()) return BrokenBorder{from, to};
        regions = entered;
        here = next;
    }
    if (!regions.test(here[label_index(world_tile_to_chunk_tile(end, 0))]))
        return BrokenBorder{route.front(), route.front(), true};
    return std::nullopt;
}

ChunkRouteResult route_between(chunk_key start, chunk_key end) {
    if (const ChunkRouteResult* reused = reused_chunk_route(start, end)) return *reused;
    ChunkRouteResult found = remembered_chunk_path(start, end);
    keep_reused_chunk_route(start, end, found);
    return found;
}

PathSearchResult find_path_across_chunks(world_tile start, world_tile end, chunk_key start_chunk, chunk_key end_chunk) {
    ChunkRouteResult route = route_between(start_chunk, end_chunk);
    if (!route.ok) {
        log_info(path_verbose,
                 "hierarchical path failed: no generated chunk route start=% end=% start_chunk=% end_chunk=%", start,
                 end, start_chunk, end_chunk);
        return {};
    }
    log_info(path_verbose, "hierarchical chunk route: start=% end=% start_chunk=% end_chunk=% chunks=%", start, end,
             start_chunk, end_chunk, route.route.size());

    if (std::optional<BrokenBorder> broken = broken_portal_chain(route.route, start, end)) {
        if (broken->at_end) {
            log_info(path_verbose, "hierarchical path failed: end cut off from the portals start=% end=% end_chunk=%",
                     start, end, end_chunk);
        } else {
            log_info(path_verbose,
                     "hierarchical path failed: no portal reachable start=% end=% from_chunk=% to_chunk=%", start, end,
                     broken->from, broken->to);
        }
        return {};
    }
    Path walk;
    std::optional<world_tile> current = walk_route_borders(route.route, start, end, walk);
    if (!current) return {};
    PathSearchResult last = remembered_a_star(*current, end);
    if (!last.ok) {
        log_info(path_verbose, "hierarchical path failed: final local segment start=% end=% current=% end_chunk=%",
                 start, end, *current, end_chunk);
        return {};
    }
    append_path_segment_forward(walk, last.path);
    Path path = reverse_forward_path(walk);
    log_info(path_verbose, "hierarchical path succeeded: start=% end=% chunks=% tiles=%", start, end,
             route.route.size(), path.size());
    return {std::move(path), true};
}

}  // namespace

PathSearchResult find_path(world_tile start, world_tile end) {
    chunk_key start_chunk = chunk_key_of_tile(start, 0);
    chunk_key end_chunk = chunk_key_of_tile(end, 0);
    if (!is_valid_pathfinding_origin(start)) {
        log_info(path_verbose,
                 "path rejected: start tile has no traversable generated terrain start=% end=% start_chunk=% "
                 "end_chunk=%",
                 start, end, start_chunk, end_chunk);
        return {};
    }
    if (!is_traversable_generated_tile(end)) {
        log_info(path_verbose,
                 "path rejected: end tile is not traversable/generated start=% end=% start_chunk=% end_chunk=%", start,
                 end, start_chunk, end_chunk);
        return {};
    }
    if (start_chunk == end_chunk) {
        PathSearchResult local = remembered_a_star(start, end);
        log_info(path_verbose, "local path %: start=% end=% chunk=% tiles=%", local.ok ? "succeeded" : "failed", start,
                 end, start_chunk, local.path.size());
        return local;
    }
    // Read before the search: a way opened or closed while it runs makes its failure count for nothing.
    const TraversalStamp stamp = current_traversal_stamp();
    if (path_failed_before(start, end, stamp)) {
        log_info(path_verbose, "hierarchical path failed before: start=% end=% start_chunk=% end_chunk=%", start, end,
                 start_chunk, end_chunk);
        return {};
    }
    PathSearchResult found = find_path_across_chunks(start, end, start_chunk, end_chunk);
    if (!found.ok) remember_failed_path(start, end, stamp);
    return found;
}
