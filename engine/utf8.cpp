#include "engine/utf8.h"

namespace {

// The length of the sequence that `lead` starts, 0 for a byte that cannot start one.
s64 sequence_length(u8 lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;  // 0xC0 and 0xC1 only start overlong forms
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;  // past 0xF4 lies beyond U+10FFFF
    return 0;
}

// The allowed range of the second byte, which is where overlongs, surrogates and values past
// U+10FFFF show.
bool second_byte_valid(u8 lead, u8 second) {
    switch (lead) {
        case 0xE0:
            return second >= 0xA0 && second <= 0xBF;
        case 0xED:
            return second >= 0x80 && second <= 0x9F;
        case 0xF0:
            return second >= 0x90 && second <= 0xBF;
        case 0xF4:
            return second >= 0x80 && second <= 0x8F;
        default:
            return second >= 0x80 && second <= 0xBF;
    }
}

}  // namespace

std::optional<s64> utf8_code_point_count(std::string_view text) {
    s64 count = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        u8 lead = static_cast<u8>(text[i]);
        s64 length = sequence_length(lead);
        if (length == 0 || text.size() - i < static_cast<std::size_t>(length)) return std::nullopt;
        if (length > 1 && !second_byte_valid(lead, static_cast<u8>(text[i + 1]))) return std::nullopt;
        for (s64 k = 2; k < length; ++k) {
            u8 next = static_cast<u8>(text[i + static_cast<std::size_t>(k)]);
            if (next < 0x80 || next > 0xBF) return std::nullopt;
        }
        i += static_cast<std::size_t>(length);
        count += 1;
    }
    return count;
}
