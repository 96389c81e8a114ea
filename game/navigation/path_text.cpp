#include "game/navigation/path_text.h"

#include <cmath>

#include "engine/format.h"
#include "engine/number_text.h"

void append_argument(std::string& out, TwoDecimals distance) {
    // In double, so even the largest float distance rounds without overflow.
    append_number_text(out, std::round(static_cast<f64>(distance.value) * 100.0) / 100.0);
}

void append_argument(std::string& out, TileList list) {
    out += '[';
    for (std::size_t i = 0; i < list.tiles.size(); ++i) {
        if (i) out += ", ";
        append_argument(out, list.tiles[i]);
    }
    out += ']';
}
