#include "game/economy/economy_daily_record.h"

#include <algorithm>

#include "engine/assert.h"
#include "game/economy/economy_runtime.h"
#include "game/economy/economy_valuation.h"

void economy_store_daily_record(const EconomyDailyRecord& record) {
    auto& records = economy_runtime_mutable().daily_records;
    auto kept =
        std::ranges::find(records, record.gdp.game_day, [](const EconomyDailyRecord& r) { return r.gdp.game_day; });
    if (kept == records.end()) {
        records.push_back(record);
        return;
    }
    ASSERT(kept->gdp.nominal_value_added == record.gdp.nominal_value_added, "attempted to mutate final GDP day=%",
           record.gdp.game_day);
}

void economy_store_daily_player_wealth(s64 day, const EconomicWealthSnapshot& snapshot) {
    EconomyRuntime& runtime = economy_runtime_mutable();
    const bool added =
        runtime.daily_player_wealth_index.try_emplace({day, snapshot.owner_id}, runtime.daily_player_wealth.size())
            .second;
    if (added) runtime.daily_player_wealth.push_back({day, economy_copy_wealth(snapshot)});
}

s64 economy_previous_closing_wealth(player_id owner, s64 day) {
    const EconomyDailyPlayerWealth* latest = nullptr;
    for (const EconomyDailyPlayerWealth& entry : economy_runtime().daily_player_wealth) {
        if (entry.wealth.owner_id != owner || entry.game_day >= day) continue;
        if (latest == nullptr || entry.game_day > latest->game_day) latest = &entry;
    }
    return latest == nullptr ? 0 : latest->wealth.total;
}

const EconomyDailyRecord* economy_find_daily_record(s64 day) {
    const EconomyDailyRecord* found = nullptr;
    for (const EconomyDailyRecord& record : economy_runtime().daily_records) {
        if (record.gdp.game_day == day) found = &record;
    }
    return found;
}

const EconomyDailyPlayerWealth* economy_find_daily_player_wealth(player_id owner, s64 day) {
    const EconomyRuntime& runtime = economy_runtime();
    auto place = runtime.daily_player_wealth_index.find({day, owner});
    if (place == runtime.daily_player_wealth_index.end()) return nullptr;
    return &runtime.daily_player_wealth[place->second];
}
