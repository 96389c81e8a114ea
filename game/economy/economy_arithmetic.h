// The economy's exact arithmetic: every sum and product of prices, volumes and counts is taken in
// signed 128-bit integers, where no product of two s64 values and no sum of a few such products
// can wrap, and is narrowed to s64 once at the end. A result that does not fit is reported, never
// wrapped, so a record built from it can say it is not valid. Pure; any thread.
#pragma once

#include <vector>

#include "engine/types.h"
#include "game/economy/economic_price.h"
#include "game/economy/economic_wealth.h"

using s128 = __int128;

struct EconomyNarrowed {
    s64 value = 0;  // 0 when it does not fit
    bool ok = false;
};

// The value as s64 when it lies in the s64 range.
EconomyNarrowed economy_narrow_s128(s128 value);

// A running sum of products of two s64 values. Each product fits in 128 bits but a long sum of
// them need not, so the sum remembers that it overflowed, and then never fits.
struct EconomySum {
    s128 value = 0;
    bool overflowed = false;

    void add(s128 term);
    EconomyNarrowed narrowed() const;
};

// The first entry of the kind; null when the list has none.
const EconomicItemPrice* economy_find_item_line(const std::vector<EconomicItemPrice>& prices, ITEM_TYPE item_type);
EconomicWealthLine* economy_find_item_line(std::vector<EconomicWealthLine>& lines, ITEM_TYPE item_type);
