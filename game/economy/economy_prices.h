// Item prices: one price per item kind and economic day, taken in order of preference from the
// day's trades over every exchange (the volume-weighted average, when enough volume traded), from
// the order books (the midpoint of the best bid and ask, when both are deep enough), from the last
// final price, or from the configured base price. A closed day's prices are final: kept once and
// never recomputed; storing one again is harmless when it agrees and a broken invariant otherwise.
// The same computation, marked provisional, prices the running day for the snapshot.
//
// Main thread only: it reads the economy runtime's copies.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "engine/types.h"
#include "game/economy/economic_price.h"
#include "game/object/object.h"

// The short labels: "base", "carried", "midpoint", "VWAP"; "low", "qualified"; "provisional",
// "final"; "unknown" for any other value.
std::string_view economic_price_source_label(ECONOMIC_PRICE_SOURCE source);
std::string_view economic_confidence_label(ECONOMIC_CONFIDENCE confidence);
std::string_view economic_price_status_label(ECONOMIC_PRICE_STATUS status);

// Appends the computed price of each of the 11 kinds, in the economy's item order. Nothing for a
// null list.
void economy_build_prices(s64 day, ECONOMIC_PRICE_STATUS status, std::vector<EconomicItemPrice>* out);
// Appends each configured kind's last final price before the day (CARRIED), or its base price
// (BASE), all FINAL; no trade or order is looked at. Nothing for a null list.
void economy_build_carried_prices(s64 day, std::vector<EconomicItemPrice>* out);
// One kind's price for the day from the live configuration; price 0, BASE, when the kind has none.
EconomicItemPrice economy_calculate_item_price(ITEM_TYPE item_type, s64 day, ECONOMIC_PRICE_STATUS status);

struct EconomyBookMidpoint {
    s64 price = 0;
    s64 depth = 0;  // the thinner side's volume at its best price
    bool ok = false;
};
// The midpoint (rounded toward the bid) of the kind's best bid and best ask over every exchange,
// when both exist, belong to different players, do not cross and hold at least `minimum_depth`
// at their prices.
EconomyBookMidpoint economy_book_midpoint(ITEM_TYPE item_type, s64 minimum_depth);

// The final price of the kind on the latest day before `day`.
std::optional<EconomicItemPrice> economy_previous_final_price(ITEM_TYPE item_type, s64 day);
// Keeps a final price; a kept one of the same day and kind must have the same price and source
// ("attempted to mutate final economic price day=% item=% old=% new=%" when not).
void economy_store_final_price(const EconomicItemPrice& price);
