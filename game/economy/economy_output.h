// The output of production on one economic day (GDP): the accepted production events of the day,
// their OUTPUT and INPUT lines valued at the day's prices (nominal) and at the frozen base prices
// (real), and the value added of each. Exact: a line without a price, or a value outside the s64
// range, makes the day's output not valid with all six values 0.
//
// Main thread only: it reads the economy runtime's accepted events.
#pragma once

#include <vector>

#include "engine/types.h"
#include "game/economy/economic_gdp.h"
#include "game/economy/economic_price.h"

EconomicGDP economy_calculate_gdp(s64 day, ECONOMIC_PRICE_STATUS status, const std::vector<EconomicItemPrice>& prices,
                                  bool partial);
