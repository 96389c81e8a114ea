// The nearest elf worker found through the cell index is the one a walk over every worker in storage
// order keeps, on random crowds: clustered and spread, with workers sharing a tile, at equal
// distances, far from the point asked about (some asked about from far beyond them all), and spread
// too wide for the cells; a few marked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "game/production/elf_spot_grid.h"

namespace {

// The walk the index stands for.
const ElfSpot* nearest_by_walk(const std::vector<ElfSpot>& spots, world_pos reference) {
    const ElfSpot* best = nullptr;
    f32 best_distance = std::numeric_limits<f32>::max();
    f32 best_sum = std::numeric_limits<f32>::infinity();
    for (const ElfSpot& spot : spots) {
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

TEST(ElfSpotGrid, FindsTheWorkerAWalkOverEveryWorkerKeeps) {
    std::mt19937 random{11};
    const auto uniform = [&](f32 low, f32 high) { return std::uniform_real_distribution<f32>(low, high)(random); };
    s64 compared = 0;
    for (int crowd = 0; crowd < 200; ++crowd) {
        ElfSpotGrid grid;
        const int count = static_cast<int>(random() % 60);
        // Workers around a few homes far apart, some on whole tiles so that distances tie.
        const f32 spread = crowd % 3 == 0 ? 40000.0f : 2000.0f;
        std::vector<world_pos> homes;
        homes.reserve(3);
        for (int h = 0; h < 3; ++h) homes.push_back({uniform(-spread, spread), uniform(-spread, spread)});
        for (int i = 0; i < count; ++i) {
            const world_pos home = homes[random() % homes.size()];
            world_pos p{home.x + uniform(-600.0f, 600.0f), home.y + uniform(-600.0f, 600.0f)};
            if (random() % 3 == 0) p = {std::round(p.x / 32.0f) * 32.0f, std::round(p.y / 32.0f) * 32.0f};
            if (random() % 5 == 0 && !grid.spots.empty()) p = grid.spots[random() % grid.spots.size()].p;
            grid.spots.push_back({p, player_id{random() % 4 + 1}, random() % 7 == 0, random() % 9 == 0});
        }
        // Now and then one worker far out, which spreads the crowd wider than the cells cover, or
        // at a position no step makes but a row may hold.
        const f32 nan = std::numeric_limits<f32>::quiet_NaN();
        const f32 inf = std::numeric_limits<f32>::infinity();
        const world_pos far_out[] = {{1.0e7f, -1.0e7f}, {nan, 0.0f}, {0.0f, -inf}, {inf, nan}, {3.0e38f, -3.0e38f}};
        if (crowd % 10 == 9) grid.spots.push_back({far_out[crowd / 10 % std::size(far_out)], player_id{1}, false});
        index_elf_spots(grid);
        ElfSpotCandidates candidates;
        // The last few asks come from stacks far beyond every worker: the walk out to the first
        // worker's ring must not take a step for each empty ring on the way.
        const world_pos far_asks[] = {{1.0e12f, 0.0f}, {-3.0e15f, 2.0e15f}, {0.0f, 1.0e20f}};
        for (int ask = 0; ask < 40 + static_cast<int>(std::size(far_asks)); ++ask) {
            world_pos reference{std::round(uniform(-spread, spread) / 32.0f) * 32.0f,
                                std::round(uniform(-spread, spread) / 32.0f) * 32.0f};
            if (ask >= 40) {
                reference = far_asks[ask - 40];
            } else if (ask % 2 == 0 && !homes.empty()) {
                const world_pos home = homes[random() % homes.size()];
                reference = {std::round((home.x + uniform(-900.0f, 900.0f)) / 32.0f) * 32.0f,
                             std::round((home.y + uniform(-900.0f, 900.0f)) / 32.0f) * 32.0f};
            }
            const ElfSpot* nearest = nearest_by_walk(grid.spots, reference);
            // The cell's candidates answer every point of the cell, and name the owner of a live
            // nearest worker. The storage of the last cell's is kept, as the hauling pass keeps it.
            elf_spot_candidates_into(grid, elf_spot_cell_of(reference.x), elf_spot_cell_of(reference.y), candidates);
            const world_pos corner{std::floor(reference.x / elf_spot_cell_size) * elf_spot_cell_size,
                                   std::floor(reference.y / elf_spot_cell_size) * elf_spot_cell_size};
            for (const world_pos point : {reference, corner, world_pos{corner.x + 992.0f, corner.y + 992.0f}}) {
                ASSERT_EQ(nearest_elf_spot_among(grid, candidates, point), nearest_by_walk(grid.spots, point))
                    << "crowd " << crowd << " ask " << ask;
            }
            if (nearest != nullptr && !nearest->destroyed) {
                EXPECT_EQ(std::ranges::count(candidates.live_owners, nearest->owner), 1);
            }
            // Whether a marked spot is among them, told without the list.
            EXPECT_EQ(
                elf_spot_candidates_include_marked(grid, elf_spot_cell_of(reference.x), elf_spot_cell_of(reference.y)),
                std::ranges::any_of(candidates.spots, [&](u32 index) { return grid.spots[index].marked; }))
                << "crowd " << crowd << " ask " << ask;
            ++compared;
        }
    }
    EXPECT_EQ(compared, 200 * 43);
}

}  // namespace
