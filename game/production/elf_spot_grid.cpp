#include "game/production/elf_spot_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

s64 cell_of(f32 coordinate) {
    return static_cast<s64>(std::floor(coordinate / elf_spot_cell_size));
}

u64 cell_key(s64 x, s64 y) {
    return (static_cast<u64>(static_cast<u32>(x)) << 32U) | static_cast<u64>(static_cast<u32>(y));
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
        if (x < grid.min_x || x > grid.max_x || y < grid.min_y || y > grid.max_y) return;
        const auto found = grid.cells.find(cell_key(x, y));
        if (found == grid.cells.end()) return;
        for (const u32 index : found->second) {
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
    grid.cells.clear();
    grid.min_x = grid.min_y = std::numeric_limits<s64>::max();
    grid.max_x = grid.max_y = std::numeric_limits<s64>::min();
    for (u32 i = 0; i < grid.spots.size(); ++i) {
        const s64 x = cell_of(grid.spots[i].p.x);
        const s64 y = cell_of(grid.spots[i].p.y);
        grid.cells[cell_key(x, y)].push_back(i);
        grid.min_x = std::min(grid.min_x, x);
        grid.min_y = std::min(grid.min_y, y);
        grid.max_x = std::max(grid.max_x, x);
        grid.max_y = std::max(grid.max_y, y);
    }
}

const ElfSpot* nearest_elf_spot(const ElfSpotGrid& grid, world_pos reference) {
    if (grid.spots.empty()) return nullptr;
    const s64 cx = cell_of(reference.x);
    const s64 cy = cell_of(reference.y);
    // Every cell of the grid lies within this many rings of the centre.
    const s64 last_ring = std::max({cx - grid.min_x, grid.max_x - cx, cy - grid.min_y, grid.max_y - cy, s64{0}});
    thread_local std::vector<u32> candidates;
    candidates.clear();
    f32 nearest = std::numeric_limits<f32>::infinity();
    for (s64 ring = 0; ring <= last_ring; ++ring) {
        // A spot of this ring or beyond stands at least (ring - 1) cells away. A whole cell of margin
        // keeps every spot the walk could keep, however the rounding of sums and distances falls:
        // a spot it passes over here is farther than the nearest by far more than any rounding.
        const f32 closest_possible = static_cast<f32>(ring - 1) * elf_spot_cell_size;
        if (nearest < std::numeric_limits<f32>::infinity() && closest_possible > nearest + elf_spot_cell_size) break;
        nearest = std::min(nearest, gather_ring(grid, cx, cy, ring, reference, candidates));
    }
    std::ranges::sort(candidates);
    return nearest_of(grid, candidates, reference);
}
