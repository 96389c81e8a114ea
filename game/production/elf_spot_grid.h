// ElfSpotGrid: the elf workers of one chunk group as the hauling pass sees them (where each stands,
// its owner, whether it is destroyed), in the group's storage order, with an index by square cell
// so that the worker nearest a tile is found among the few cells around it instead of among all.
// Built by the pass on the main thread and thrown away with it.
//
// What must stay true: `nearest_elf_spot` answers what a walk over every spot in storage order
// answers, keeping a spot only when both its squared sum and its distance are smaller than the
// best's so far (the first in storage order on a tie).
#pragma once

#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/object/ids.h"

struct ElfSpot {
    world_pos p{};
    player_id owner{};
    bool destroyed = false;
};

struct ElfSpotGrid {
    std::vector<ElfSpot> spots;  // storage order
    // The spots of each cell, by index into `spots`, ascending.
    boost::unordered_flat_map<u64, std::vector<u32>> cells;
    s64 min_x = 0, min_y = 0, max_x = -1, max_y = -1;  // the cells that hold spots
};

// World units a cell spans on each side.
inline constexpr f32 elf_spot_cell_size = 256.0f;

// Indexes the spots as they stand; call once every spot is in.
void index_elf_spots(ElfSpotGrid& grid);
// The spot nearest the point, as described above; null when there is none.
const ElfSpot* nearest_elf_spot(const ElfSpotGrid& grid, world_pos reference);
