#include <gtest/gtest.h>

#include <vector>

#include "game/economy/economy_config.h"
#include "game/economy/economy_daily_close.h"
#include "game/economy/economy_daily_record.h"
#include "game/economy/economy_runtime.h"
#include "game/economy/economy_snapshot.h"
#include "support/economy_world.h"

namespace {

constexpr auto OUT = ECONOMIC_FLOW_DIRECTION::OUTPUT;

struct EconomySnapshotTest : EconomyFixture {
    void SetUp() override {
        start_accounting(economy_day_time(1, 21600.0), 1);
        add_players({1, 2});
    }
};

std::vector<s64> history_days(const EconomySnapshot& snapshot) {
    std::vector<s64> days;
    for (const EconomicDailySummary& day : snapshot.history) days.push_back(day.game_day);
    return days;
}

EconomyDailyRecord stored_day(s64 day, s64 value_added, bool valid, bool partial) {
    EconomyDailyRecord record;
    record.gdp.game_day = day;
    record.gdp.nominal_value_added = value_added;
    record.gdp.real_value_added = value_added / 2;
    record.gdp.valid = valid;
    record.gdp.partial = partial;
    record.gdp.status = ECONOMIC_PRICE_STATUS::FINAL;
    record.world_wealth = 1000 + day;
    record.gold_supply = 100 + day;
    record.world_wealth_valid = true;
    return record;
}

}  // namespace

TEST_F(EconomySnapshotTest, TheFirstDayReportsTheRunningDayOnly) {
    hold(1, 1, ITEM_TYPE::GOLD, 5);
    hold(2, 1, ITEM_TYPE::BREAD, 3);
    trade(1, 1, 2, ITEM_TYPE::LOG, 3, 20, economy_day_time(1, 30000.0));
    produce(1, 1, economy_day_time(1, 30000.0), {{ITEM_TYPE::LOG, 64, OUT}});

    const f64 now = economy_day_time(1, 40000.0);
    const EconomySnapshot snapshot = economy_build_snapshot(player_id{1}, now);
    EXPECT_EQ(snapshot.game_day, 1);
    EXPECT_EQ(snapshot.status, ECONOMIC_PRICE_STATUS::PROVISIONAL);
    EXPECT_EQ(snapshot.generated_game_created, now);
    ASSERT_EQ(snapshot.prices.size(), 11u);
    for (std::size_t i = 0; i < snapshot.prices.size(); ++i) {
        EXPECT_EQ(snapshot.prices[i].item_type, economy_item_order[i]);
        EXPECT_EQ(snapshot.prices[i].status, ECONOMIC_PRICE_STATUS::PROVISIONAL);
        if (economy_item_order[i] != ITEM_TYPE::LOG) {
            EXPECT_EQ(snapshot.prices[i].source, ECONOMIC_PRICE_SOURCE::BASE);
        }
    }
    EXPECT_EQ(snapshot.prices[4].source, ECONOMIC_PRICE_SOURCE::MARKET_VWAP);
    EXPECT_EQ(snapshot.nominal_gdp.nominal_output, 64 * 3);
    EXPECT_EQ(snapshot.nominal_gdp.real_output, 64);
    EXPECT_EQ(snapshot.nominal_gdp.status, ECONOMIC_PRICE_STATUS::PROVISIONAL);
    EXPECT_TRUE(snapshot.nominal_gdp.partial);
    EXPECT_EQ(snapshot.world_wealth, 5 + 36);
    EXPECT_EQ(snapshot.gold_supply, 5);
    EXPECT_TRUE(snapshot.world_wealth_valid);
    EXPECT_EQ(snapshot.player_wealth.total, 41);
    EXPECT_EQ(snapshot.player_wealth.status, ECONOMIC_PRICE_STATUS::PROVISIONAL);
    EXPECT_EQ(snapshot.previous_closing_wealth, 0);
    EXPECT_TRUE(snapshot.history.empty());

    const EconomySnapshot other = economy_build_snapshot(player_id{2}, now);
    EXPECT_TRUE(other.player_wealth.valid);
    EXPECT_EQ(other.player_wealth.gold, 0);
    EXPECT_TRUE(other.player_wealth.lines.empty());
    EXPECT_EQ(other.player_wealth.total, 0);

    // Nothing of a report is kept: the running day stays open and the next report sees new changes.
    EXPECT_TRUE(economy_runtime().final_prices.empty());
    hold(3, 1, ITEM_TYPE::GOLD, 10);
    EXPECT_EQ(economy_build_snapshot(player_id{1}, now).player_wealth.total, 51);

    const EconomySnapshot before_the_clock = economy_build_snapshot(player_id{1}, -1.0);
    EXPECT_EQ(before_the_clock.game_day, 0);
    EXPECT_TRUE(before_the_clock.history.empty());
}

TEST_F(EconomySnapshotTest, TheHistoryHoldsTheLastThirtyClosedDaysNewestFirst) {
    hold(1, 1, ITEM_TYPE::LOG, 10);
    trade(1, 1, 2, ITEM_TYPE::LOG, 3, 20, economy_day_time(1, 30000.0));
    economy_advance_day(economy_day_time(40));
    hold(2, 2, ITEM_TYPE::GOLD, 7);  // player 2 held nothing at any close

    const EconomySnapshot snapshot = economy_build_snapshot(player_id{1}, economy_day_time(40));
    std::vector<s64> expected;
    for (s64 day = 39; day >= 10; --day) expected.push_back(day);
    EXPECT_EQ(history_days(snapshot), expected);
    EXPECT_EQ(snapshot.history.front().player_closing_wealth, 30);
    EXPECT_TRUE(snapshot.history.front().valid);
    EXPECT_FALSE(snapshot.history.front().partial);
    EXPECT_EQ(snapshot.previous_closing_wealth, 30);
    EXPECT_EQ(snapshot.prices[4].source, ECONOMIC_PRICE_SOURCE::CARRIED);  // Log: day 39's price
    EXPECT_EQ(snapshot.prices[4].price, 3);
    EXPECT_EQ(snapshot.prices[0].source, ECONOMIC_PRICE_SOURCE::CARRIED);  // Berry: its base, carried
    EXPECT_EQ(snapshot.prices[1].source, ECONOMIC_PRICE_SOURCE::BASE);     // Gold is never carried here

    const EconomySnapshot late = economy_build_snapshot(player_id{2}, economy_day_time(40));
    EXPECT_EQ(late.history.front().player_closing_wealth, 0);
    EXPECT_EQ(late.player_wealth.total, 7);
}

// Restored days 2 and 4 only: the others were never closed and are left out, not shown as zeros.
TEST_F(EconomySnapshotTest, ADayNeverClosedIsMissingFromTheHistory) {
    economy_store_daily_record(stored_day(2, 40, true, true));
    economy_store_daily_record(stored_day(4, 60, false, false));
    EconomicWealthSnapshot closing;
    closing.owner_id = player_id{1};
    closing.game_day = 4;
    closing.total = 77;
    closing.valid = true;
    economy_store_daily_player_wealth(4, closing);

    const EconomySnapshot snapshot = economy_build_snapshot(player_id{1}, economy_day_time(5));
    ASSERT_EQ(history_days(snapshot), (std::vector<s64>{4, 2}));
    const EconomicDailySummary& day4 = snapshot.history[0];
    EXPECT_EQ(day4.nominal_value_added, 60);
    EXPECT_EQ(day4.real_value_added, 30);
    EXPECT_EQ(day4.world_wealth, 1004);
    EXPECT_EQ(day4.gold_supply, 104);
    EXPECT_EQ(day4.player_closing_wealth, 77);
    EXPECT_FALSE(day4.valid);
    const EconomicDailySummary& day2 = snapshot.history[1];
    EXPECT_EQ(day2.player_closing_wealth, 0);
    EXPECT_TRUE(day2.valid);
    EXPECT_TRUE(day2.partial);
    EXPECT_EQ(snapshot.previous_closing_wealth, 77);
}
