#include "game/production/elf_spot_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr f32 rounding_margin = 32.0f;
// Workers spread wider than this many cells are walked in full instead.
constexpr s64 cell_limit = s64{1} << 20;

s64 cell_of(f32 coordinate) {
    return static_cast<s64>(std::floor(coordinate / elf_spot_cell_size));
}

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

// Appends the spots of the cells at Chebyshev distance `ring` from the centre cell; returns the
// nearest distance among them, or infinity.
f32 gather_ring(const ElfSpotGrid& grid, s64 cx, s64 cy, s64 ring, world_pos reference, std::vector<u32>& out) {
    f32 nearest = std::numeric_limits<f32>::infinity();
    const auto take = [&](s64 x, s64 y) {
        x -= grid.min_x;
        y -= grid.min_y;
        if (x < 0 || x >= grid.width || y < 0 || y >= grid.height) return;
        const auto cell = static_cast<std::size_t>(y * grid.width + x);
        for (u32 at = grid.first[cell]; at < grid.first[cell + 1]; ++at) {
            const u32 index = grid.members[at];
            out.push_back(index);
            nearest = std::min(nearest, distance(grid.spots[index].p, reference));
        }
    };
    if (ring == 0) {
        take(cx, cy);
        return nearest;
    }
    for (s64 x = cx - ring; x <= cx + ring; ++x) {
        take(x, cy - ring);
        take(x, cy + ring);
    }
    for (s64 y = cy - ring + 1; y <= cy + ring - 1; ++y) {
        take(cx - ring, y);
        take(cx + ring, y);
    }
    return nearest;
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
        grid.min_x = std::min(grid.min_x, cell_of(spot.p.x));
        grid.min_y = std::min(grid.min_y, cell_of(spot.p.y));
        max_x = std::max(max_x, cell_of(spot.p.x));
        max_y = std::max(max_y, cell_of(spot.p.y));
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
        return static_cast<std::size_t>((cell_of(spot.p.y) - grid.min_y) * grid.width + cell_of(spot.p.x) - grid.min_x);
    };
    // Counted, summed into offsets, then filled in storage order, so each cell's indexes ascend.
    grid.first.assign(static_cast<std::size_t>(grid.width * grid.height) + 1, 0);
    for (const ElfSpot& spot : grid.spots) ++grid.first[cell_index(spot) + 1];
    for (std::size_t i = 1; i < grid.first.size(); ++i) grid.first[i] += grid.first[i - 1];
    std::vector<u32> next(grid.first.begin(), grid.first.end() - 1);
    grid.members.resize(grid.spots.size());
    for (u32 i = 0; i < grid.spots.size(); ++i) grid.members[next[cell_index(grid.spots[i])]++] = i;
}

const ElfSpot* nearest_elf_spot(const ElfSpotGrid& grid, world_pos reference) {
    if (grid.spots.empty()) return nullptr;
    if (grid.width == 1 && grid.height == 1) return nearest_of(grid, grid.members, reference);
    const s64 cx = cell_of(reference.x);
    const s64 cy = cell_of(reference.y);
    // Every cell of the grid lies within this many rings of the centre.
    const s64 last_ring = std::max({cx - grid.min_x, grid.min_x + grid.width - 1 - cx, cy - grid.min_y,
                                    grid.min_y + grid.height - 1 - cy, s64{0}});
    thread_local std::vector<u32> candidates;
    candidates.clear();
    f32 nearest = std::numeric_limits<f32>::infinity();
    for (s64 ring = 0; ring <= last_ring; ++ring) {
        // A spot of this ring or beyond stands at least (ring - 1) cells away. A tile of margin keeps
        // every spot the walk could keep, however the rounding of sums and distances falls: a spot
        // left out is farther than the nearest by far more than any rounding.
        const f32 closest_possible = static_cast<f32>(ring - 1) * elf_spot_cell_size;
        if (nearest < std::numeric_limits<f32>::infinity() && closest_possible > nearest + rounding_margin) break;
        nearest = std::min(nearest, gather_ring(grid, cx, cy, ring, reference, candidates));
    }
    std::ranges::sort(candidates);
    return nearest_of(grid, candidates, reference);
}
