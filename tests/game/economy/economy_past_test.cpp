#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "game/economy/economy_daily_close.h"
#include "game/economy/economy_daily_record.h"
#include "game/economy/economy_persistence_port.h"
#include "game/economy/economy_runtime.h"
#include "game/economy/economy_snapshot.h"
#include "support/economy_world.h"

namespace {

constexpr s64 days_driven = 200;
constexpr std::size_t players = 3;
constexpr std::size_t kinds = 11;
constexpr std::size_t window = economy_snapshot_history_days;

// What a snapshot shows of a closed day, noted at its close while the economy still held it whole.
struct ShownDay {
    s64 nominal_value_added = 0;
    s64 world_wealth = 0;
    std::vector<s64> closing_totals;  // by player, 1 first
};

s64 unstored_day = 0;
bool day_unstored(s64 day) {
    return day == unstored_day;
}

struct EconomyPast : EconomyFixture {
    u64 next_trade = 1;
    std::map<s64, ShownDay> shown;

    void SetUp() override {
        unstored_day = 0;
        set_economy_persistence_hooks({nullptr, nullptr, &day_unstored});
        start_accounting(0.0, 1);
        add_players({1, 2, 3});
    }
    void TearDown() override {
        set_economy_persistence_hooks({});
        EconomyFixture::TearDown();
    }

    // Logs trade on every third day, at a price that changes with the day, so that the other days
    // carry it; player 1's holdings grow by the day so that each close gives it another total.
    void live_day(s64 day) {
        if (day % 3 == 0) {
            for (int i = 0; i < 4; ++i)
                trade(next_trade++, 1, 2, ITEM_TYPE::LOG, 2 + day % 5, 10, economy_day_time(day));
        }
        hold(1, 1, ITEM_TYPE::LOG, day);
        hold(2, 2, ITEM_TYPE::GOLD, 7);
        economy_advance_day(economy_day_time(day + 1));
        const EconomyDailyRecord* record = economy_find_daily_record(day);
        ASSERT_NE(record, nullptr);
        ShownDay& noted = shown[day];
        noted.nominal_value_added = record->gdp.nominal_value_added;
        noted.world_wealth = record->world_wealth;
        for (u64 player = 1; player <= players; ++player) {
            noted.closing_totals.push_back(economy_find_daily_player_wealth(player_id{player}, day)->wealth.total);
        }
    }

    // The snapshot of the open day shows the days it would show with every day kept.
    void expect_snapshot_shows_the_past(s64 today) {
        for (u64 player = 1; player <= players; ++player) {
            const EconomySnapshot snapshot = economy_build_snapshot(player_id{player}, economy_day_time(today));
            const std::size_t expected = std::min<std::size_t>(window, static_cast<std::size_t>(today - 1));
            ASSERT_EQ(snapshot.history.size(), expected);
            for (const EconomicDailySummary& summary : snapshot.history) {
                const ShownDay& noted = shown.at(summary.game_day);
                EXPECT_EQ(summary.nominal_value_added, noted.nominal_value_added);
                EXPECT_EQ(summary.world_wealth, noted.world_wealth);
                EXPECT_EQ(summary.player_closing_wealth, noted.closing_totals[player - 1]);
            }
            EXPECT_EQ(snapshot.previous_closing_wealth, shown.at(today - 1).closing_totals[player - 1]);
        }
    }
};

}  // namespace

// Two hundred days of trades and closes: what the economy holds of the past stays at a month of
// days and the open day's trades, while every snapshot and carried price reads as with the whole past.
TEST_F(EconomyPast, ClosedDaysAndTheirTradesStayBoundedAndEveryAnswerStaysTheSame) {
    s64 last_log_price = 0;
    for (s64 day = 1; day <= days_driven; ++day) {
        live_day(day);
        if (day % 3 == 0) last_log_price = 2 + day % 5;
        const EconomyRuntime& runtime = economy_runtime();
        ASSERT_LE(runtime.daily_records.size(), window) << "day " << day;
        ASSERT_LE(runtime.daily_player_wealth.size(), window * players) << "day " << day;
        ASSERT_LE(runtime.final_prices.size(), window * kinds) << "day " << day;
        ASSERT_TRUE(runtime.trades.empty()) << "day " << day;
        if (day % 20 == 0) expect_snapshot_shows_the_past(day + 1);
    }
    // A carried price: no trade on the open day, the last traded day's price through every close.
    const EconomySnapshot snapshot = economy_build_snapshot(player_id{1}, economy_day_time(days_driven + 1));
    EXPECT_EQ(snapshot.prices[4].item_type, ITEM_TYPE::LOG);
    EXPECT_EQ(snapshot.prices[4].price, last_log_price);
    EXPECT_EQ(snapshot.prices[4].source, ECONOMIC_PRICE_SOURCE::CARRIED);
    // A fill of a closed day, as the restore projects every stored one, is not kept.
    trade(next_trade++, 1, 2, ITEM_TYPE::LOG, 3, 1, economy_day_time(days_driven - 5));
    EXPECT_TRUE(economy_runtime().trades.empty());
}

// A day whose write has not committed keeps its records, which the write reads, however old; once
// stored it goes at the next close. A player's newest closing wealth stays whatever its age.
TEST_F(EconomyPast, AnUnstoredDayAndEachPlayersNewestClosingWealthAreKept) {
    unstored_day = 2;
    economy_store_daily_player_wealth(1, {player_id{9}, 1, 40, 0, 40, true, ECONOMIC_PRICE_STATUS::FINAL, {}});
    for (s64 day = 1; day <= 80; ++day) live_day(day);
    EXPECT_NE(economy_find_daily_record(2), nullptr);
    EXPECT_NE(economy_find_daily_player_wealth(player_id{1}, 2), nullptr);
    EXPECT_EQ(economy_find_daily_record(3), nullptr);
    EXPECT_EQ(economy_previous_closing_wealth(player_id{9}, 81), 40);
    expect_snapshot_shows_the_past(81);

    unstored_day = 0;
    live_day(81);
    EXPECT_EQ(economy_find_daily_record(2), nullptr);
    EXPECT_EQ(economy_find_daily_player_wealth(player_id{1}, 2), nullptr);
    EXPECT_EQ(economy_runtime().daily_records.size(), window);
    EXPECT_EQ(economy_previous_closing_wealth(player_id{9}, 82), 40);
}
