#include "game/production/elf_spot_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr f32 rounding_margin = 32.0f;
// Workers spread wider than this many cells are walked in full instead.
constexpr s64 cell_limit = s64{1} << 20;
// The cells reach from -2^61 to 2^61: every tile's corner (below 2^68 world units, 2^58 cells) lies
// inside, and the width of the widest grid, 2^62 + 1, is still an s64.
constexpr f32 cell_range = 2305843009213693952.0f;  // 2^61, exact in f32

// The walk over spots in storage order, for the spots of `indexes` (ascending).
const ElfSpot* nearest_of(const ElfSpotGrid& grid, const std::vector<u32>& indexes, world_pos reference) {
    const ElfSpot* best = nullptr;
    f32 best_distance = std::numeric_limits<f32>::max();
    f32 best_sum = std::numeric_limits<f32>::infinity();
    for (const u32 index : indexes) {
        const ElfSpot& spot = grid.spots[index];
        const f32 dx = reference.x - spot.p.x;
        const f32 dy = reference.y - spot.p.y;
        const f32 sum = dx * dx + dy * dy;
        if (!(sum < best_sum) && best != nullptr) continue;
        const f32 d = distance(spot.p, reference);
        if (d < best_distance) {
            best = &spot;
            best_distance = d;
            best_sum = sum;
        }
    }
    return best;
}

// Calls `visit` with the index of every spot of the cells at Chebyshev distance `ring` from the
// cell (cx, cy), in no particular order. A stretch of a row is one stretch of `members`, so the
// top and bottom rows are taken whole, and only the rows and columns inside the grid are read.
template <class Visit>
void visit_ring(const ElfSpotGrid& grid, s64 cx, s64 cy, s64 ring, Visit&& visit) {
    const s64 left = cx - ring - grid.min_x;
    const s64 right = cx + ring - grid.min_x;
    const auto take_row = [&](s64 y, s64 x_from, s64 x_to) {
        if (y < 0 || y >= grid.height) return;
        x_from = std::max(x_from, s64{0});
        x_to = std::min(x_to, grid.width - 1);
        if (x_from > x_to) return;
        const auto row = static_cast<std::size_t>(y * grid.width);
        const u32 end = grid.first[row + static_cast<std::size_t>(x_to) + 1];
        for (u32 at = grid.first[row + static_cast<std::size_t>(x_from)]; at < end; ++at) visit(grid.members[at]);
    };
    const s64 top = cy - ring - grid.min_y;
    const s64 bottom = cy + ring - grid.min_y;
    take_row(top, left, right);
    if (ring == 0) return;
    take_row(bottom, left, right);
    const bool left_inside = left >= 0 && left < grid.width;
    const bool right_inside = right >= 0 && right < grid.width;
    if (!left_inside && !right_inside) return;
    for (s64 y = std::max(top + 1, s64{0}); y <= std::min(bottom - 1, grid.height - 1); ++y) {
        if (left_inside) take_row(y, left, left);
        if (right_inside) take_row(y, right, right);
    }
}

// The rings from the cell (cx, cy) that hold any cell of the grid: those nearer lie wholly outside
// it, and a cell asked about far away (a stack on a distant tile, a coordinate that saturated) would
// otherwise walk up to 2^61 empty rings before the first spot. Their count is the grid's extent.
struct RingSpan {
    s64 first = 0;
    s64 last = 0;
};

RingSpan rings_over_grid(const ElfSpotGrid& grid, s64 cx, s64 cy) {
    const s64 max_x = grid.min_x + grid.width - 1;
    const s64 max_y = grid.min_y + grid.height - 1;
    return {std::max({grid.min_x - cx, cx - max_x, grid.min_y - cy, cy - max_y, s64{0}}),
            std::max({cx - grid.min_x, max_x - cx, cy - grid.min_y, max_y - cy, s64{0}})};
}

// The squares of the farthest and the nearest any point of the cell square lies from a spot.
f32 farthest_in_cell_squared(world_pos p, f32 x0, f32 y0) {
    const f32 dx = std::max(std::abs(p.x - x0), std::abs(p.x - (x0 + elf_spot_cell_size)));
    const f32 dy = std::max(std::abs(p.y - y0), std::abs(p.y - (y0 + elf_spot_cell_size)));
    return dx * dx + dy * dy;
}

f32 nearest_in_cell_squared(world_pos p, f32 x0, f32 y0) {
    const f32 dx = std::max({x0 - p.x, 0.0f, p.x - (x0 + elf_spot_cell_size)});
    const f32 dy = std::max({y0 - p.y, 0.0f, p.y - (y0 + elf_spot_cell_size)});
    return dx * dx + dy * dy;
}

}  // namespace

void index_elf_spots(ElfSpotGrid& grid) {
    grid.first.clear();
    grid.members.clear();
    grid.width = grid.height = 0;
    if (grid.spots.empty()) return;
    s64 max_x = std::numeric_limits<s64>::min();
    s64 max_y = std::numeric_limits<s64>::min();
    grid.min_x = grid.min_y = std::numeric_limits<s64>::max();
    for (const ElfSpot& spot : grid.spots) {
        grid.min_x = std::min(grid.min_x, elf_spot_cell_of(spot.p.x));
        grid.min_y = std::min(grid.min_y, elf_spot_cell_of(spot.p.y));
        max_x = std::max(max_x, elf_spot_cell_of(spot.p.x));
        max_y = std::max(max_y, elf_spot_cell_of(spot.p.y));
    }
    grid.width = max_x - grid.min_x + 1;
    grid.height = max_y - grid.min_y + 1;
    if (grid.width > cell_limit / grid.height) {
        // One cell holding every spot: the rings end at once and the walk covers them all.
        grid.min_x = grid.min_y = 0;
        grid.width = grid.height = 1;
        grid.first = {0, static_cast<u32>(grid.spots.size())};
        grid.members.resize(grid.spots.size());
        for (u32 i = 0; i < grid.spots.size(); ++i) grid.members[i] = i;
        return;
    }
    const auto cell_index = [&](const ElfSpot& spot) {
        return static_cast<std::size_t>((elf_spot_cell_of(spot.p.y) - grid.min_y) * grid.width +
                                        elf_spot_cell_of(spot.p.x) - grid.min_x);
    };
    // Counted, summed into offsets, then filled in storage order, so each cell's indexes ascend.
    grid.first.assign(static_cast<std::size_t>(grid.width * grid.height) + 1, 0);
    for (const ElfSpot& spot : grid.spots) ++grid.first[cell_index(spot) + 1];
    for (std::size_t i = 1; i < grid.first.size(); ++i) grid.first[i] += grid.first[i - 1];
    std::vector<u32> next(grid.first.begin(), grid.first.end() - 1);
    grid.members.resize(grid.spots.size());
    for (u32 i = 0; i < grid.spots.size(); ++i) grid.members[next[cell_index(grid.spots[i])]++] = i;
}

s64 elf_spot_cell_of(f32 coordinate) {
    // A position read from a row or made by a broken step may be anything: NaN counts as the lowest
    // cell, and far or infinite ones saturate at the last cells, which lie beyond every tile's corner
    // yet keep the grid's width and height inside s64.
    const f32 cell = std::floor(coordinate / elf_spot_cell_size);
    if (!(cell > -cell_range)) return static_cast<s64>(-cell_range);
    if (cell >= cell_range) return static_cast<s64>(cell_range);
    return static_cast<s64>(cell);
}

void elf_spot_candidates_into(const ElfSpotGrid& grid, s64 cell_x, s64 cell_y, ElfSpotCandidates& candidates) {
    candidates.spots.clear();
    candidates.live_owners.clear();
    if (grid.width == 1 && grid.height == 1) {
        candidates.spots = grid.members;
    } else if (!grid.spots.empty()) {
        const f32 x0 = static_cast<f32>(cell_x) * elf_spot_cell_size;
        const f32 y0 = static_cast<f32>(cell_y) * elf_spot_cell_size;
        const RingSpan rings = rings_over_grid(grid, cell_x, cell_y);
        // No point of the cell lies farther than `bound` from its nearest spot. A spot of ring r
        // stands at least (r - 1) cells from every point of the cell, and a spot left out stands
        // more than a tile beyond the bound: farther than the nearest by far more than any rounding
        // of sums and distances, so the walk over every spot would never keep it.
        f32 bound_squared = std::numeric_limits<f32>::infinity();
        for (s64 ring = rings.first; ring <= rings.last; ++ring) {
            const f32 closest_possible = static_cast<f32>(ring - 1) * elf_spot_cell_size;
            if (closest_possible > std::sqrt(bound_squared) + rounding_margin) break;
            visit_ring(grid, cell_x, cell_y, ring, [&](u32 index) {
                candidates.spots.push_back(index);
                bound_squared = std::min(bound_squared, farthest_in_cell_squared(grid.spots[index].p, x0, y0));
            });
        }
        const f32 reach = std::sqrt(bound_squared) + rounding_margin;
        std::erase_if(candidates.spots,
                      [&](u32 index) { return nearest_in_cell_squared(grid.spots[index].p, x0, y0) > reach * reach; });
        std::ranges::sort(candidates.spots);
    }
    for (const u32 index : candidates.spots) {
        const ElfSpot& spot = grid.spots[index];
        if (!spot.destroyed && std::ranges::find(candidates.live_owners, spot.owner) == candidates.live_owners.end()) {
            candidates.live_owners.push_back(spot.owner);
        }
    }
}

bool elf_spot_candidates_include_marked(const ElfSpotGrid& grid, s64 cell_x, s64 cell_y) {
    if (grid.spots.empty()) return false;
    if (grid.width == 1 && grid.height == 1) return std::ranges::any_of(grid.spots, &ElfSpot::marked);
    // The rings and the bound of `elf_spot_candidates_into`, to the last rounding, keeping only the
    // nearest any marked spot comes to the cell instead of the list.
    const f32 x0 = static_cast<f32>(cell_x) * elf_spot_cell_size;
    const f32 y0 = static_cast<f32>(cell_y) * elf_spot_cell_size;
    const RingSpan rings = rings_over_grid(grid, cell_x, cell_y);
    f32 bound_squared = std::numeric_limits<f32>::infinity();
    // A flag rather than an infinite square: a cell so far out that its squares overflow keeps every
    // spot as a candidate, marked ones too.
    bool marked_seen = false;
    f32 marked_squared = std::numeric_limits<f32>::infinity();
    for (s64 ring = rings.first; ring <= rings.last; ++ring) {
        const f32 closest_possible = static_cast<f32>(ring - 1) * elf_spot_cell_size;
        if (closest_possible > std::sqrt(bound_squared) + rounding_margin) break;
        visit_ring(grid, cell_x, cell_y, ring, [&](u32 index) {
            const ElfSpot& spot = grid.spots[index];
            bound_squared = std::min(bound_squared, farthest_in_cell_squared(spot.p, x0, y0));
            if (!spot.marked) return;
            marked_seen = true;
            marked_squared = std::min(marked_squared, nearest_in_cell_squared(spot.p, x0, y0));
        });
    }
    const f32 reach = std::sqrt(bound_squared) + rounding_margin;
    return marked_seen && !(marked_squared > reach * reach);
}

const ElfSpot* nearest_elf_spot_among(const ElfSpotGrid& grid, const ElfSpotCandidates& candidates,
                                      world_pos reference) {
    return nearest_of(grid, candidates.spots, reference);
}
