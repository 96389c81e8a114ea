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
    // The cells from (min_x, min_y), `width` by `height`, row by row: the spots of cell i are
    // `members[first[i]]` up to `members[first[i + 1]]`, by index into `spots`, ascending.
    s64 min_x = 0, min_y = 0, width = 0, height = 0;
    std::vector<u32> first;
    std::vector<u32> members;
};

// World units a cell spans on each side: a chunk's width.
inline constexpr f32 elf_spot_cell_size = 1024.0f;

// Indexes the spots as they stand; call once every spot is in.
void index_elf_spots(ElfSpotGrid& grid);
// The spot nearest the point, as described above; null when there is none.
const ElfSpot* nearest_elf_spot(const ElfSpotGrid& grid, world_pos reference);
