// ElfSpotGrid: the elf workers of one chunk group as the hauling pass sees them (where each stands,
// its owner, whether it is destroyed), in the group's storage order, with an index by square cell
// so that the worker nearest a tile is found among the few cells around it instead of among all.
// Built by the pass on the main thread, which keeps its storage for the next pass.
//
// What must stay true: `nearest_elf_spot_among` answers, for any point of a cell, what a walk over
// every spot in storage order answers, keeping a spot only when both its squared sum and its distance are smaller than
// the best's so far (the first in storage order on a tie).
#pragma once

#include <vector>

#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/object/ids.h"

struct ElfSpot {
    world_pos p{};
    player_id owner{};
    bool destroyed = false;
    bool marked = false;  // the caller's to set, for `elf_spot_candidates_include_marked`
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

// The spots that could be the nearest to some point of one cell, by index and ascending, and the
// owners of those that are not destroyed, each once. A pass that asks about many points of one
// cell gathers these once; whoever needs only the owner of a live nearest spot can tell from
// `live_owners` alone that it is none of a given few.
struct ElfSpotCandidates {
    std::vector<u32> spots;
    std::vector<player_id> live_owners;
};

// Indexes the spots as they stand; call once every spot is in.
void index_elf_spots(ElfSpotGrid& grid);
// The cell a coordinate lies in, on either axis. Any float has one: NaN the lowest cell, and far or
// infinite coordinates the cells at the edge of a range that holds every tile's corner.
s64 elf_spot_cell_of(f32 coordinate);
// The candidates for the points of cell (cell_x, cell_y), which may lie outside the grid, into
// `out`, whose storage is kept: a pass that asks about many cells every frame.
void elf_spot_candidates_into(const ElfSpotGrid& grid, s64 cell_x, s64 cell_y, ElfSpotCandidates& out);
// Whether a marked spot is among the cell's candidates, without listing them: most cells a pass
// asks about hold none of the few spots it cares for.
bool elf_spot_candidates_include_marked(const ElfSpotGrid& grid, s64 cell_x, s64 cell_y);
// The spot nearest the point, as described above, among the candidates of the point's cell; null
// when there is none.
const ElfSpot* nearest_elf_spot_among(const ElfSpotGrid& grid, const ElfSpotCandidates& candidates,
                                      world_pos reference);
