#include "game/economy/economy_arithmetic.h"

#include <algorithm>
#include <limits>

EconomyNarrowed economy_narrow_s128(s128 value) {
    if (value < std::numeric_limits<s64>::min() || value > std::numeric_limits<s64>::max()) return {};
    return {static_cast<s64>(value), true};
}

void EconomySum::add(s128 term) {
    if (!overflowed) overflowed = __builtin_add_overflow(value, term, &value);
}

EconomyNarrowed EconomySum::narrowed() const {
    if (overflowed) return {};
    return economy_narrow_s128(value);
}

const EconomicItemPrice* economy_find_item_line(const std::vector<EconomicItemPrice>& prices, ITEM_TYPE item_type) {
    auto found = std::ranges::find(prices, item_type, &EconomicItemPrice::item_type);
    return found == prices.end() ? nullptr : &*found;
}

EconomicWealthLine* economy_find_item_line(std::vector<EconomicWealthLine>& lines, ITEM_TYPE item_type) {
    auto found = std::ranges::find(lines, item_type, &EconomicWealthLine::item_type);
    return found == lines.end() ? nullptr : &*found;
}
