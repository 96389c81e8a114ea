// EconomicWealthSnapshot: the wealth of one player on one economic day, its holdings valued at the
// day's prices with gold at face value, one line per non-gold kind held. A snapshot owns its lines.
// Main thread only.
#pragma once

#include <vector>

#include "engine/record/describe.h"
#include "engine/types.h"
#include "game/economy/economic_price.h"
#include "game/object/ids.h"
#include "game/object/object.h"

struct EconomicWealthLine {
    ITEM_TYPE item_type = ITEM_TYPE::NONE;
    s64 quantity = 0;
    s64 unit_price = 0;
    s64 value = 0;  // quantity x unit price
    ECONOMIC_PRICE_SOURCE price_source = ECONOMIC_PRICE_SOURCE::BASE;
};
constexpr auto describe(Tag<EconomicWealthLine>) {
    return record("EconomicWealthLine", member("item_type", &EconomicWealthLine::item_type),
                  member("quantity", &EconomicWealthLine::quantity),
                  member("unit_price", &EconomicWealthLine::unit_price), member("value", &EconomicWealthLine::value),
                  member("price_source", &EconomicWealthLine::price_source));
}

// When `valid` is false, `non_gold_value` and `total` are 0.
struct EconomicWealthSnapshot {
    player_id owner_id{};
    s64 game_day = 0;
    s64 gold = 0;  // gold units held
    s64 non_gold_value = 0;
    s64 total = 0;       // non_gold_value + gold
    bool valid = false;  // every held kind was priced and every sum fits
    ECONOMIC_PRICE_STATUS status = ECONOMIC_PRICE_STATUS::PROVISIONAL;
    std::vector<EconomicWealthLine> lines;  // in the order the kinds are first met; the order means nothing
};
constexpr auto describe(Tag<EconomicWealthSnapshot>) {
    return record("EconomicWealthSnapshot", member("owner_id", &EconomicWealthSnapshot::owner_id),
                  member("game_day", &EconomicWealthSnapshot::game_day), member("gold", &EconomicWealthSnapshot::gold),
                  member("non_gold_value", &EconomicWealthSnapshot::non_gold_value),
                  member("total", &EconomicWealthSnapshot::total), member("valid", &EconomicWealthSnapshot::valid),
                  member("status", &EconomicWealthSnapshot::status), member("lines", &EconomicWealthSnapshot::lines));
}
