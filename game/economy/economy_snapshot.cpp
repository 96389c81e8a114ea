#include "game/economy/economy_snapshot.h"

#include <algorithm>

#include "game/economy/economy_daily_close.h"
#include "game/economy/economy_daily_record.h"
#include "game/economy/economy_output.h"
#include "game/economy/economy_prices.h"
#include "game/economy/economy_runtime.h"
#include "game/economy/economy_valuation.h"

namespace {

EconomicDailySummary summarize_day(s64 day, const EconomyDailyRecord& record, player_id player) {
    const EconomyDailyPlayerWealth* closing = economy_find_daily_player_wealth(player, day);
    return {day,
            record.gdp.nominal_value_added,
            record.gdp.real_value_added,
            record.world_wealth,
            record.gold_supply,
            closing == nullptr ? 0 : closing->wealth.total,
            record.gdp.valid && record.world_wealth_valid,
            record.gdp.partial};
}

// The closed days before `today`, newest first, at most the history's length, never day 0.
std::vector<EconomicDailySummary> closed_days(s64 today, player_id player) {
    std::vector<EconomicDailySummary> history;
    const s64 oldest = std::max<s64>(1, today - economy_snapshot_history_days);
    for (s64 day = today - 1; day >= oldest; --day) {
        if (const EconomyDailyRecord* record = economy_find_daily_record(day)) {
            history.push_back(summarize_day(day, *record, player));
        }
    }
    return history;
}

}  // namespace

EconomySnapshot economy_build_snapshot(player_id player, f64 world_clock_seconds) {
    const EconomyRuntime& runtime = economy_runtime();
    EconomySnapshot snapshot;
    snapshot.game_day = economy_day_from_created(world_clock_seconds);
    snapshot.status = ECONOMIC_PRICE_STATUS::PROVISIONAL;
    snapshot.generated_game_created = world_clock_seconds;
    economy_build_prices(snapshot.game_day, ECONOMIC_PRICE_STATUS::PROVISIONAL, &snapshot.prices);
    const bool partial = snapshot.game_day == runtime.first_day && runtime.first_day_partial;
    snapshot.nominal_gdp =
        economy_calculate_gdp(snapshot.game_day, ECONOMIC_PRICE_STATUS::PROVISIONAL, snapshot.prices, partial);
    const EconomyWorldWealth world = economy_world_wealth(snapshot.prices);
    snapshot.world_wealth = world.world_wealth;
    snapshot.gold_supply = world.gold_supply;
    snapshot.world_wealth_valid = world.valid;
    snapshot.player_wealth =
        economy_build_wealth(player, snapshot.game_day, ECONOMIC_PRICE_STATUS::PROVISIONAL, snapshot.prices);
    snapshot.previous_closing_wealth = economy_previous_closing_wealth(player, snapshot.game_day);
    snapshot.history = closed_days(snapshot.game_day, player);
    return snapshot;
}
