// EconomicGDP: the output of production on one economic day, valued at the day's prices (nominal)
// and at the frozen base prices (real). Main thread only.
#pragma once

#include "engine/record/describe.h"
#include "engine/types.h"
#include "game/economy/economic_price.h"

// When `valid` is false the six values are 0; `event_count` is kept.
struct EconomicGDP {
    s64 game_day = 0;
    s64 nominal_output = 0;
    s64 nominal_inputs = 0;
    s64 nominal_value_added = 0;
    s64 real_output = 0;
    s64 real_inputs = 0;
    s64 real_value_added = 0;
    s64 event_count = 0;   // accepted production events of the day
    bool valid = false;    // every line was priced and every value fits in s64
    bool partial = false;  // the first day of accounting, which began after the day's start
    ECONOMIC_PRICE_STATUS status = ECONOMIC_PRICE_STATUS::PROVISIONAL;
};
constexpr auto describe(Tag<EconomicGDP>) {
    return record("EconomicGDP", member("game_day", &EconomicGDP::game_day),
                  member("nominal_output", &EconomicGDP::nominal_output),
                  member("nominal_inputs", &EconomicGDP::nominal_inputs),
                  member("nominal_value_added", &EconomicGDP::nominal_value_added),
                  member("real_output", &EconomicGDP::real_output), member("real_inputs", &EconomicGDP::real_inputs),
                  member("real_value_added", &EconomicGDP::real_value_added),
                  member("event_count", &EconomicGDP::event_count), member("valid", &EconomicGDP::valid),
                  member("partial", &EconomicGDP::partial), member("status", &EconomicGDP::status));
}
