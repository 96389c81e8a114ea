// Economy writes against a real server: production events with their lines and game days, the
// day close as one statement (validated first, written again without change, the open day and
// the clock never moving back), the open-day update, and a rolled-back close that leaves nothing
// of the day and goes to the day retry list.
#include <gtest/gtest.h>

#include <string>

#include "game/economy/economic_production_event.h"
#include "game/economy/economy_config.h"
#include "game/economy/economy_daily_record.h"
#include "game/economy/economy_prices.h"
#include "game/economy/economy_runtime.h"
#include "game/simulation/world_clock.h"
#include "support/game_tables_fixture.h"
#include "targets/server/adapters/persistence/persistence_state.h"
#include "targets/server/database/db_economy_writes.h"

namespace {

struct EconomyWritesTest : GameTablesFixture {
    void SetUp() override {
        GameTablesFixture::SetUp();
        add_user(2);
        add_user(3);
        economy_reset_runtime(false);
        world_clock = world_clock_defaults();
        sql("INSERT INTO economy_state VALUES (1, 21600, 1, 1, 1, true)");
    }
    void TearDown() override {
        economy_reset_runtime(false);
        world_clock = world_clock_defaults();
        GameTablesFixture::TearDown();
    }

    static EconomicProductionEvent event(u64 id, f64 game_created, s32 lines) {
        EconomicProductionEvent made;
        made.id = economic_event_id{id};
        made.producer_id = player_id{2};
        made.game_created = game_created;
        made.location = {-4, 9};
        made.kind = ECONOMIC_PRODUCTION_KIND::CRAFTING;
        made.source_id = 77;
        made.line_count = lines;
        for (s32 i = 0; i < lines && i < 32; ++i) {
            made.lines[static_cast<std::size_t>(i)] = {ITEM_TYPE::FLOUR, i + 1, ECONOMIC_FLOW_DIRECTION::OUTPUT};
        }
        return made;
    }
    // The economy's closed day: its prices (`prices` of the 11), its record, two players' wealth.
    static void close_day(s64 day, std::size_t prices) {
        for (std::size_t i = 0; i < prices; ++i) {
            economy_store_final_price({economy_item_order[i], 10 + static_cast<s64>(i),
                                       ECONOMIC_PRICE_SOURCE::MARKET_VWAP, 5, 2, ECONOMIC_CONFIDENCE::QUALIFIED, day,
                                       ECONOMIC_PRICE_STATUS::FINAL});
        }
        EconomyDailyRecord record;
        record.gdp = {day, 100, 40, 60, 90, 30, 60, 3, true, day == 1, ECONOMIC_PRICE_STATUS::FINAL};
        record.world_wealth = 500;
        record.gold_supply = 200;
        record.world_wealth_valid = true;
        economy_store_daily_record(record);
        EconomicWealthSnapshot rich{player_id{2}, day, 150, 50, 200, true, ECONOMIC_PRICE_STATUS::FINAL, {}};
        rich.lines = {{ITEM_TYPE::LOG, 5, 10, 50, ECONOMIC_PRICE_SOURCE::CARRIED},
                      {ITEM_TYPE::BREAD, 0, 3, 0, ECONOMIC_PRICE_SOURCE::BASE}};
        economy_store_daily_player_wealth(day, rich);
        economy_store_daily_player_wealth(day, {player_id{3}, day, 50, 0, 50, false, ECONOMIC_PRICE_STATUS::FINAL, {}});
    }
    std::string day_rows(s64 day) {
        std::string d = std::to_string(day);
        return value("SELECT (SELECT count(*) FROM daily_item_prices WHERE game_day = " + d +
                     ") || '/' || (SELECT count(*) FROM daily_economy WHERE game_day = " + d +
                     ") || '/' || (SELECT count(*) FROM daily_player_wealth WHERE game_day = " + d +
                     ") || '/' || (SELECT count(*) FROM daily_player_wealth_items WHERE game_day = " + d + ")");
    }
};

TEST_F(EconomyWritesTest, EventsAreValidatedAndStoredWithTheirDayAndLines) {
    for (const EconomicProductionEvent& refused : {event(0, 10.0, 1), event(4, 10.0, 0), event(4, 10.0, 33)}) {
        EXPECT_EQ(db_create_economic_production_event(db, refused).error, "invalid economic production event");
    }
    EXPECT_EQ(value("SELECT count(*) FROM economic_production_events"), "0");

    struct Case {
        u64 id;
        f64 game_created;
        const char* game_day;
    };
    for (const Case& c : {Case{1, 90000.25, "2"}, Case{2, 0.0, "1"}, Case{3, -5.0, "0"}}) {
        ASSERT_TRUE(db_create_economic_production_event(db, event(c.id, c.game_created, 32)).ok);
        EXPECT_EQ(value("SELECT game_day FROM economic_production_events WHERE id = " + std::to_string(c.id)),
                  c.game_day);
    }
    EXPECT_EQ(rows("SELECT count(*), min(line_index), max(line_index), sum(quantity) FROM economic_production_lines "
                   "WHERE event_id = 1"),
              (std::vector<DbRow>{{"32", "0", "31", "528"}}));
    EXPECT_EQ(rows("SELECT game_created, location_x, location_y, kind, source_id FROM economic_production_events "
                   "WHERE id = 1"),
              (std::vector<DbRow>{{"90000.25", "-4", "9", "4", "77"}}));

    // Written again, the event keeps its stored lines and gains none twice.
    EconomicProductionEvent again = event(1, 90000.25, 32);
    again.lines[0].quantity = 99;
    ASSERT_TRUE(db_create_economic_production_event(db, again).ok);
    EXPECT_EQ(value("SELECT count(*) || ':' || sum(quantity) FROM economic_production_lines WHERE event_id = 1"),
              "32:528");
}

TEST_F(EconomyWritesTest, ADayCloseIsValidatedThenStoredWholeOnceWithTheClockPastIt) {
    close_day(1, 11);
    close_day(2, 10);
    EXPECT_EQ(db_create_final_economic_day_atomic(db, 0, 1).error, "invalid economic day close");
    EXPECT_EQ(db_create_final_economic_day_atomic(db, 1, 3).error, "invalid economic day close");
    EXPECT_EQ(db_create_final_economic_day_atomic(db, 3, 4).error, "missing finalized economic record for day 3");
    EXPECT_EQ(db_create_final_economic_day_atomic(db, 2, 3).error, "incomplete finalized price set for day 2: 10/11");
    EXPECT_EQ(day_rows(2), "0/0/0/0");

    world_clock.seconds = 86000.0;  // the clock is stored as at least the next day's start
    ASSERT_TRUE(db_create_final_economic_day_atomic(db, 1, 2).ok);
    EXPECT_EQ(day_rows(1), "11/1/2/2");
    EXPECT_EQ(value("SELECT open_day FROM economy_state"), "2");
    EXPECT_EQ(value("SELECT elapsed_game_seconds FROM world_clock"), "86400");
    EXPECT_EQ(rows("SELECT player_id, gold, non_gold_value, total, valid FROM daily_player_wealth ORDER BY player_id"),
              (std::vector<DbRow>{{"2", "150", "50", "200", "t"}, {"3", "50", "0", "50", "f"}}));
    EXPECT_EQ(rows("SELECT nominal_value_added, gdp_valid, partial, wealth_valid FROM daily_economy"),
              (std::vector<DbRow>{{"60", "t", "t", "t"}}));

    // Written again: no stored value changes, and neither the open day nor the clock moves back.
    ASSERT_TRUE(db_update_economy_open_day(db, 5).ok);
    sql("UPDATE world_clock SET elapsed_game_seconds = 90000");
    sql("UPDATE daily_item_prices SET price = 1 WHERE game_day = 1");
    ASSERT_TRUE(db_create_final_economic_day_atomic(db, 1, 2).ok);
    EXPECT_EQ(day_rows(1), "11/1/2/2");
    EXPECT_EQ(value("SELECT DISTINCT price FROM daily_item_prices WHERE game_day = 1"), "1");
    EXPECT_EQ(value("SELECT open_day FROM economy_state"), "5");
    EXPECT_EQ(value("SELECT elapsed_game_seconds FROM world_clock"), "90000");

    ASSERT_TRUE(db_update_economy_open_day(db, 3).ok);  // the plain update may lower it
    EXPECT_EQ(value("SELECT open_day FROM economy_state"), "3");
}

TEST_F(EconomyWritesTest, ADayWithoutWealthOrLinesStillCloses) {
    for (std::size_t i = 0; i < economy_item_order.size(); ++i) {
        economy_store_final_price({economy_item_order[i], 3, ECONOMIC_PRICE_SOURCE::BASE, 0, 0,
                                   ECONOMIC_CONFIDENCE::LOW, 4, ECONOMIC_PRICE_STATUS::FINAL});
    }
    EconomyDailyRecord record;
    record.gdp.game_day = 4;
    economy_store_daily_record(record);
    ASSERT_TRUE(db_create_final_economic_day_atomic(db, 4, 5).ok);
    EXPECT_EQ(day_rows(4), "11/1/0/0");

    economy_store_daily_player_wealth(4, {player_id{3}, 4, 7, 0, 7, true, ECONOMIC_PRICE_STATUS::FINAL, {}});
    ASSERT_TRUE(db_create_final_economic_day_atomic(db, 4, 5).ok);  // wealth rows, no item rows
    EXPECT_EQ(day_rows(4), "11/1/1/0");
    EXPECT_EQ(value("SELECT open_day FROM economy_state"), "5");
}

TEST_F(EconomyWritesTest, ARolledBackCloseLeavesNothingOfTheDayAndIsRetried) {
    close_day(1, 11);
    refuse_rows("daily_player_wealth", "NEW.player_id = 3");
    world_clock.seconds = 86500.0;
    begin_flush();
    ASSERT_TRUE(db_create_final_economic_day_atomic(db, 1, 2).ok);  // queued
    ASSERT_TRUE(db_create_economic_production_event(db, event(9, 86500.0, 1)).ok);
    EXPECT_FALSE(end_flush());
    EXPECT_EQ(day_rows(1), "0/0/0/0");
    EXPECT_EQ(value("SELECT open_day FROM economy_state"), "1");
    EXPECT_EQ(value("SELECT elapsed_game_seconds FROM world_clock"), "21600");
    EXPECT_EQ(persistence_state().economy_day_retries.values(), std::vector<s64>{1});
    EXPECT_EQ(persistence_state().economy_event_retries.values(), std::vector<u64>{9});

    sql("DROP TRIGGER refuse_daily_player_wealth ON daily_player_wealth");
    begin_flush();
    ASSERT_TRUE(db_create_final_economic_day_atomic(db, 1, 2).ok);
    ASSERT_TRUE(end_flush());
    EXPECT_EQ(day_rows(1), "11/1/2/2");
    EXPECT_EQ(value("SELECT elapsed_game_seconds FROM world_clock"), "86500");
}

}  // namespace
