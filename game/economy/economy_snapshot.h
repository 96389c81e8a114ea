// EconomySnapshot: the economy's report for one player, built on request from the running day (all
// provisional) and the closed days kept in memory; nothing of it is stored or changed, so asking
// twice in one frame gives the same report. Main thread only, built and sent within one frame.
#pragma once

#include <vector>

#include "engine/record/describe.h"
#include "engine/types.h"
#include "game/economy/economic_gdp.h"
#include "game/economy/economic_price.h"
#include "game/economy/economic_wealth.h"
#include "game/object/ids.h"

inline constexpr s64 economy_snapshot_history_days = 30;  // closed days reported, at most

// One closed day as seen by one player.
struct EconomicDailySummary {
    s64 game_day = 0;
    s64 nominal_value_added = 0;
    s64 real_value_added = 0;
    s64 world_wealth = 0;
    s64 gold_supply = 0;
    s64 player_closing_wealth = 0;  // 0 when the player had no closing wealth that day
    bool valid = false;             // the day's output and its world wealth were both valid
    bool partial = false;
};
constexpr auto describe(Tag<EconomicDailySummary>) {
    return record("EconomicDailySummary", member("game_day", &EconomicDailySummary::game_day),
                  member("nominal_value_added", &EconomicDailySummary::nominal_value_added),
                  member("real_value_added", &EconomicDailySummary::real_value_added),
                  member("world_wealth", &EconomicDailySummary::world_wealth),
                  member("gold_supply", &EconomicDailySummary::gold_supply),
                  member("player_closing_wealth", &EconomicDailySummary::player_closing_wealth),
                  member("valid", &EconomicDailySummary::valid), member("partial", &EconomicDailySummary::partial));
}

struct EconomySnapshot {
    s64 game_day = 0;
    ECONOMIC_PRICE_STATUS status = ECONOMIC_PRICE_STATUS::PROVISIONAL;
    f64 generated_game_created = 0.0;  // the world-clock time the report was built for
    EconomicGDP nominal_gdp{};
    s64 world_wealth = 0;
    s64 gold_supply = 0;  // all player-owned gold
    bool world_wealth_valid = false;
    s64 previous_closing_wealth = 0;        // the player's total at the latest close before today; 0 when none
    std::vector<EconomicItemPrice> prices;  // one per item kind, in the economy's item order
    EconomicWealthSnapshot player_wealth{};
    std::vector<EconomicDailySummary> history;  // closed days, newest first
};
constexpr auto describe(Tag<EconomySnapshot>) {
    return record(
        "EconomySnapshot", member("game_day", &EconomySnapshot::game_day), member("status", &EconomySnapshot::status),
        member("generated_game_created", &EconomySnapshot::generated_game_created),
        member("nominal_gdp", &EconomySnapshot::nominal_gdp), member("world_wealth", &EconomySnapshot::world_wealth),
        member("gold_supply", &EconomySnapshot::gold_supply),
        member("world_wealth_valid", &EconomySnapshot::world_wealth_valid),
        member("previous_closing_wealth", &EconomySnapshot::previous_closing_wealth),
        member("prices", &EconomySnapshot::prices), member("player_wealth", &EconomySnapshot::player_wealth),
        member("history", &EconomySnapshot::history));
}

// The report of `player` at the world-clock time: the running day's prices, output and wealth, the
// player's wealth and last closing wealth, and up to 30 closed days, newest first (a day never
// closed is left out). A negative time is day 0, with no history.
EconomySnapshot economy_build_snapshot(player_id player, f64 world_clock_seconds);
