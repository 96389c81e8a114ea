// The text of the path searches' log lines: distances with at most two decimals and lists of tiles.
// Values only: any thread.
#pragma once

#include <span>
#include <string>

#include "engine/types.h"
#include "engine/vector_math.h"

// A distance shown rounded to two decimals, trailing zeros dropped: 1.4142135 shows as "1.41", 5 as "5".
struct TwoDecimals {
    f32 value = 0;
};
void append_argument(std::string& out, TwoDecimals distance);

// Tiles shown as "[(x, y), (x, y)]".
struct TileList {
    std::span<const world_tile> tiles;
};
void append_argument(std::string& out, TileList list);
