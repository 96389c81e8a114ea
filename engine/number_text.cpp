#include "engine/number_text.h"

#include <cstdio>

// Interim body until the exact number text lands.
void append_number_text(std::string& out, f64 value) {
    char buffer[64];
    int n = std::snprintf(buffer, sizeof buffer, "%.6f", value);
    out.append(buffer, static_cast<std::size_t>(n));
}
