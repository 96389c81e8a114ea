#include "game/economy/economy_daily_close.h"

#include <algorithm>
#include <vector>

#include "game/economy/economic_wealth.h"
#include "game/economy/economy_daily_record.h"
#include "game/economy/economy_event_acceptance.h"
#include "game/economy/economy_output.h"
#include "game/economy/economy_past.h"
#include "game/economy/economy_persistence_port.h"
#include "game/economy/economy_prices.h"
#include "game/economy/economy_runtime.h"
#include "game/economy/economy_valuation.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/simulation/world_clock.h"

namespace {

void keep_players_closing_wealth(s64 day, const std::vector<EconomicItemPrice>& prices) {
    std::vector<player_id> owners;
    for_each_player([&](const Player& player) {
        if (player.id != player_id{}) owners.push_back(player.id);
    });
    for (const EconomicWealthSnapshot& wealth :
         economy_build_wealth_of_owners(owners, day, ECONOMIC_PRICE_STATUS::FINAL, prices)) {
        economy_store_daily_player_wealth(day, wealth);
    }
}

}  // namespace

s64 economy_day_from_created(f64 game_created) {
    if (game_created < 0) return 0;
    return world_clock_day_number(game_created);
}

bool economy_open_day_fits_clock(s64 open_day, f64 world_clock_seconds) {
    const s64 clock_day = economy_day_from_created(world_clock_seconds);
    const s64 day = std::max<s64>(open_day, 1);  // the runtime opens day 1 for any day before it
    return day <= clock_day + 1 && clock_day - day <= economy_start_catch_up_days_max;
}

void economy_advance_day(f64 world_clock_seconds) {
    EconomyRuntime& runtime = economy_runtime_mutable();
    if (!runtime.initialised) return;
    const s64 current_day = economy_day_from_created(world_clock_seconds);
    const s64 open_day_at_entry = runtime.open_day;
    while (runtime.open_day < current_day) {
        const bool partial = runtime.open_day == runtime.first_day && runtime.first_day_partial;
        economy_finalize_day(runtime.open_day, partial, runtime.open_day > open_day_at_entry);
        ++runtime.open_day;
    }
    if (runtime.open_day == open_day_at_entry) return;
    economy_forget_events_before(runtime.open_day - 1);
    economy_forget_trades_before(runtime.open_day);
    economy_forget_closed_past();
}

void economy_finalize_day(s64 day, bool partial, bool catch_up) {
    std::vector<EconomicItemPrice> prices;
    if (catch_up) {
        economy_build_carried_prices(day, &prices);
    } else {
        economy_build_prices(day, ECONOMIC_PRICE_STATUS::FINAL, &prices);
    }
    for (const EconomicItemPrice& price : prices) economy_store_final_price(price);
    const EconomicGDP gdp = economy_calculate_gdp(day, ECONOMIC_PRICE_STATUS::FINAL, prices, partial);
    const EconomyWorldWealth world = economy_world_wealth(prices);
    economy_store_daily_record({gdp, world.world_wealth, world.gold_supply, world.valid});
    keep_players_closing_wealth(day, prices);
    economy_persist_finalized_day_for_target(day, day + 1);
}
