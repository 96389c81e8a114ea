#include "game/economy/economy_past.h"

#include <algorithm>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "game/economy/economy_daily_close.h"
#include "game/economy/economy_persistence_port.h"
#include "game/economy/economy_runtime.h"
#include "game/economy/economy_snapshot.h"

namespace {

// Whether a closed day may go: older than every day a snapshot shows, and stored. The answer of
// the persistence layer is asked once per day.
class ForgettableDays {
public:
    explicit ForgettableDays(s64 oldest_shown) : oldest_shown_(oldest_shown) {}

    bool operator()(s64 day) {
        if (day >= oldest_shown_) return false;
        auto [entry, added] = answers_.try_emplace(day, false);
        if (added) entry->second = !economy_day_unstored_for_target(day);
        return entry->second;
    }

private:
    s64 oldest_shown_;
    boost::unordered_flat_map<s64, bool> answers_;
};

void forget_final_prices(ForgettableDays& forgettable) {
    EconomyRuntime& runtime = economy_runtime_mutable();
    auto& finals = runtime.final_prices;
    boost::unordered_flat_map<ITEM_TYPE, s64> newest;
    for (const EconomicItemPrice& price : finals) {
        auto [entry, added] = newest.try_emplace(price.item_type, price.game_day);
        if (!added) entry->second = std::max(entry->second, price.game_day);
    }
    const std::size_t before = finals.size();
    std::erase_if(finals, [&](const EconomicItemPrice& price) {
        return price.game_day != newest.at(price.item_type) && forgettable(price.game_day);
    });
    if (finals.size() == before) return;
    // The places of the prices behind a forgotten one have moved.
    runtime.final_price_index.clear();
    for (std::size_t place = 0; place < finals.size(); ++place) {
        runtime.final_price_index.try_emplace({finals[place].game_day, finals[place].item_type}, place);
    }
}

void forget_daily_records(ForgettableDays& forgettable) {
    std::erase_if(economy_runtime_mutable().daily_records,
                  [&](const EconomyDailyRecord& record) { return forgettable(record.gdp.game_day); });
}

void forget_player_wealth(ForgettableDays& forgettable) {
    EconomyRuntime& runtime = economy_runtime_mutable();
    boost::unordered_flat_map<player_id, s64, std::hash<player_id>> newest;
    for (const EconomyDailyPlayerWealth& entry : runtime.daily_player_wealth) {
        auto [found, added] = newest.try_emplace(entry.wealth.owner_id, entry.game_day);
        if (!added) found->second = std::max(found->second, entry.game_day);
    }
    const std::size_t before = runtime.daily_player_wealth.size();
    std::erase_if(runtime.daily_player_wealth, [&](const EconomyDailyPlayerWealth& entry) {
        return entry.game_day != newest.at(entry.wealth.owner_id) && forgettable(entry.game_day);
    });
    if (runtime.daily_player_wealth.size() == before) return;
    // The places of the entries behind a forgotten one have moved.
    runtime.daily_player_wealth_index.clear();
    for (std::size_t place = 0; place < runtime.daily_player_wealth.size(); ++place) {
        const EconomyDailyPlayerWealth& entry = runtime.daily_player_wealth[place];
        runtime.daily_player_wealth_index.try_emplace({entry.game_day, entry.wealth.owner_id}, place);
    }
}

}  // namespace

void economy_forget_trades_before(s64 day) {
    EconomyRuntime& runtime = economy_runtime_mutable();
    boost::unordered::erase_if(runtime.trade_days, [&](const auto& entry) {
        if (entry.first >= day) return false;
        for (const transaction_id id : entry.second) runtime.trades.erase(id);
        return true;
    });
}

void economy_forget_closed_past() {
    const EconomyRuntime& runtime = economy_runtime();
    if (!runtime.initialised) return;
    // A snapshot of the open day shows the closed days from open_day - 1 back this far.
    ForgettableDays forgettable(runtime.open_day - economy_snapshot_history_days);
    forget_final_prices(forgettable);
    forget_daily_records(forgettable);
    forget_player_wealth(forgettable);
}
