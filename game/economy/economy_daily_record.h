// The closed days the economy keeps: one EconomyDailyRecord per day (its output, the world's wealth
// and the gold supply) and one EconomyDailyPlayerWealth per day and player (the player's closing
// wealth with its own lines). Both are final once kept: storing a day's record again is harmless
// when it agrees and a broken invariant when its value added differs; a second closing wealth of
// a player for a day is ignored. The daily close and the start-up restore store them; the
// forgetting of the closed past (economy_past.h) and the reset of the economy runtime let them go.
//
// Main thread only.
#pragma once

#include "engine/types.h"
#include "game/economy/economic_gdp.h"
#include "game/economy/economic_wealth.h"
#include "game/object/ids.h"

struct EconomyDailyRecord {
    EconomicGDP gdp{};
    s64 world_wealth = 0;
    s64 gold_supply = 0;
    bool world_wealth_valid = false;
};

struct EconomyDailyPlayerWealth {
    s64 game_day = 0;
    EconomicWealthSnapshot wealth{};
};

// Appends the record unless one of its day is kept; a kept one with another nominal value added is
// fatal ("attempted to mutate final GDP day=%").
void economy_store_daily_record(const EconomyDailyRecord& record);
// Appends a copy of the snapshot for the day unless the snapshot's owner already has one there.
void economy_store_daily_player_wealth(s64 day, const EconomicWealthSnapshot& snapshot);
// The `total` of the owner's kept closing wealth of the latest day before `day` (on equal days the
// first kept); 0 when there is none. Its validity is not looked at.
s64 economy_previous_closing_wealth(player_id owner, s64 day);

// The last kept record of the day, and the last kept closing wealth of the owner on the day; null
// when there is none. Valid until the next store, forgetting or reset.
const EconomyDailyRecord* economy_find_daily_record(s64 day);
const EconomyDailyPlayerWealth* economy_find_daily_player_wealth(player_id owner, s64 day);
