// EconomicItemPrice: one item kind's price on one economic day, and where it came from. The
// economy builds and keeps prices on the main thread only.
#pragma once

#include <boost/describe/enum.hpp>

#include "engine/record/describe.h"
#include "engine/types.h"
#include "game/object/object.h"

// In order of preference: the day's trades, the order books, the last final price, the base price.
enum class ECONOMIC_PRICE_SOURCE : u8 {
    BASE = 0,
    CARRIED = 1,
    BOOK_MIDPOINT = 2,
    MARKET_VWAP = 3,
};
BOOST_DESCRIBE_ENUM(ECONOMIC_PRICE_SOURCE, BASE, CARRIED, BOOK_MIDPOINT, MARKET_VWAP)

enum class ECONOMIC_CONFIDENCE : u8 {
    LOW = 0,
    QUALIFIED = 1,  // only a market price
};
BOOST_DESCRIBE_ENUM(ECONOMIC_CONFIDENCE, LOW, QUALIFIED)

enum class ECONOMIC_PRICE_STATUS : u8 {
    PROVISIONAL = 0,  // the running day
    FINAL = 1,        // a closed day
};
BOOST_DESCRIBE_ENUM(ECONOMIC_PRICE_STATUS, PROVISIONAL, FINAL)

struct EconomicItemPrice {
    ITEM_TYPE item_type = ITEM_TYPE::NONE;
    s64 price = 0;  // gold per unit
    ECONOMIC_PRICE_SOURCE source = ECONOMIC_PRICE_SOURCE::BASE;
    s64 eligible_volume = 0;  // the day's counted trade volume of the kind
    s64 quote_depth = 0;      // the thinner book side; only for a BOOK_MIDPOINT price
    ECONOMIC_CONFIDENCE confidence = ECONOMIC_CONFIDENCE::LOW;
    s64 game_day = 0;
    ECONOMIC_PRICE_STATUS status = ECONOMIC_PRICE_STATUS::PROVISIONAL;
};
constexpr auto describe(Tag<EconomicItemPrice>) {
    return record("EconomicItemPrice", member("item_type", &EconomicItemPrice::item_type),
                  member("price", &EconomicItemPrice::price), member("source", &EconomicItemPrice::source),
                  member("eligible_volume", &EconomicItemPrice::eligible_volume),
                  member("quote_depth", &EconomicItemPrice::quote_depth),
                  member("confidence", &EconomicItemPrice::confidence),
                  member("game_day", &EconomicItemPrice::game_day), member("status", &EconomicItemPrice::status));
}
