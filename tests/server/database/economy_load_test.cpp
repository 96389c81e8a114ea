// The economy load against a real server: the first run creates the state row from the world clock
// and freezes the base prices, later runs keep them; a full round trip of closed days, holdings,
// open-day events and the cached market through the writers and back into a reset economy; and
// the loads that must fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "game/economy/economic_production_recording.h"
#include "game/economy/economy_config.h"
#include "game/economy/economy_daily_record.h"
#include "game/economy/economy_prices.h"
#include "game/economy/economy_runtime.h"
#include "game/exchange/order_ids.h"
#include "game/simulation/world_clock.h"
#include "support/game_tables_fixture.h"
#include "support/log_capture.h"
#include "targets/server/database/db_economy_load.h"
#include "targets/server/database/db_economy_writes.h"
#include "targets/server/database/db_order_rows.h"
#include "targets/server/database/db_params.h"
#include "targets/server/database/db_startup_caches.h"
#include "targets/server/database/db_transaction_rows.h"

namespace {

struct EconomyLoadTest : GameTablesFixture {
    void SetUp() override {
        GameTablesFixture::SetUp();
        add_user(2);
        add_user(3);
        economy_reset_runtime(false);
        reset_exchange_id_counters();
        world_clock = world_clock_defaults();
    }
    void TearDown() override {
        economy_reset_runtime(false);
        reset_exchange_id_counters();
        world_clock = world_clock_defaults();
        GameTablesFixture::TearDown();
    }
    static EconomicProductionEvent event(u64 id, f64 game_created) {
        EconomicProductionEvent made;
        made.id = economic_event_id{id};
        made.producer_id = player_id{2};
        made.game_created = game_created;
        made.kind = ECONOMIC_PRODUCTION_KIND::HARVEST;
        made.line_count = 2;
        made.lines[0] = {ITEM_TYPE::ITEMWHEAT, 3, ECONOMIC_FLOW_DIRECTION::OUTPUT};
        made.lines[1] = {ITEM_TYPE::BERRY, 1, ECONOMIC_FLOW_DIRECTION::OUTPUT};
        return made;
    }
};

TEST_F(EconomyLoadTest, TheFirstRunCreatesTheStateFromTheClockAndLaterRunsKeepIt) {
    struct Case {
        f64 seconds;
        const char* open_day;
        const char* partial;
    };
    for (const Case& c : {Case{21600.0, "1", "t"}, Case{86400.0, "2", "f"}}) {
        SCOPED_TRACE(c.seconds);
        sql("DELETE FROM economy_state");
        world_clock.seconds = c.seconds;
        ASSERT_TRUE(db_load_economy_state(db));
        EXPECT_EQ(rows("SELECT accounting_epoch, open_day, first_day, first_day_partial, config_version FROM "
                       "economy_state"),
                  (std::vector<DbRow>{{db_float_text(c.seconds), c.open_day, c.open_day, c.partial,
                                       std::to_string(economy_config_version())}}));
        EXPECT_EQ(economy_runtime().accounting_epoch, c.seconds);
        EXPECT_TRUE(economy_runtime().initialised);
    }
    EXPECT_EQ(value("SELECT count(*) FROM economy_base_prices"), "11");

    // A stored base price stays in force whatever the configuration says now; the clock no longer
    // matters once the row exists.
    sql("UPDATE economy_base_prices SET price = 999 WHERE item_type = (SELECT id FROM item_types WHERE name = 'Log')");
    world_clock.seconds = 500000.0;
    LogCapture capture;
    ASSERT_TRUE(db_load_economy_state(db));
    EXPECT_EQ(economy_frozen_item_config(ITEM_TYPE::LOG)->base_price, 999);
    EXPECT_EQ(economy_runtime().open_day, 2);
    EXPECT_EQ(capture.lines().back(),
              "[Info] [Database] Economy restored epoch=86400 open_day=2 frozen_prices=11 holdings=0 fills=0 "
              "events=0 days=0 final_prices=0 closing_wealths=0\n");
}

TEST_F(EconomyLoadTest, ClosedDaysHoldingsOpenDayEventsAndTheMarketComeBack) {
    world_clock.seconds = 21600.0;
    ASSERT_TRUE(db_load_economy_state(db));  // epoch 21600, open day 1

    // Day 1 closes; events of day 2, one from before the epoch and one of day 1 are stored.
    for (std::size_t i = 0; i < economy_item_order.size(); ++i) {
        economy_store_final_price({economy_item_order[i], 20 + static_cast<s64>(i), ECONOMIC_PRICE_SOURCE::BASE, 0, 0,
                                   ECONOMIC_CONFIDENCE::LOW, 1, ECONOMIC_PRICE_STATUS::FINAL});
    }
    EconomyDailyRecord record;
    record.gdp = {1, 9, 2, 7, 9, 2, 7, 1, true, true, ECONOMIC_PRICE_STATUS::FINAL};
    record.world_wealth = 77;
    economy_store_daily_record(record);
    EconomicWealthSnapshot wealth{player_id{2}, 1, 5, 30, 35, true, ECONOMIC_PRICE_STATUS::FINAL, {}};
    wealth.lines = {{ITEM_TYPE::LOG, 3, 10, 30, ECONOMIC_PRICE_SOURCE::BASE}};
    economy_store_daily_player_wealth(1, wealth);
    economy_store_daily_player_wealth(1, {player_id{3}, 1, 4, 0, 4, true, ECONOMIC_PRICE_STATUS::FINAL, {}});
    world_clock.seconds = 90000.0;
    ASSERT_TRUE(db_create_final_economic_day_atomic(db, 1, 2).ok);
    for (const EconomicProductionEvent& stored : {event(5, 90000.0), event(6, 30000.0), event(12, 91000.5)}) {
        ASSERT_TRUE(db_create_economic_production_event(db, stored).ok);
    }
    sql("INSERT INTO economic_production_events VALUES (40, 2, 20000, 2, 0, 0, 0, 0)");  // before the epoch
    sql("INSERT INTO economic_production_lines VALUES (40, 0, 1, (SELECT id FROM item_types WHERE name = 'Log'), 1)");
    sql("INSERT INTO item_stacks(id, item_type, count, state, owner_id) SELECT v.id, t.id, v.count, v.state, 2 FROM "
        "(VALUES (1, 3, 0), (2, 0, 0), (3, 4, 1), (4, 6, 2)) AS v(id, count, state), item_types t WHERE t.name = "
        "'Gold'");
    add_block(50);
    ASSERT_TRUE(db_load_startup_caches(db).ok);
    ASSERT_TRUE(db_create_bid_order(db, player_id{2}, block_id{50}, ITEM_TYPE::LOG, 4, 2, {}).status.ok);
    ASSERT_TRUE(db_create_ask_order(db, player_id{3}, block_id{50}, ITEM_TYPE::LOG, 6, 1, {}).status.ok);
    ASSERT_TRUE(db_create_transaction(db, 5, 1, block_id{50}, ITEM_TYPE::LOG, player_id{2}, player_id{3}, 90000.0, {})
                    .status.ok);

    economy_reset_runtime(true);
    ASSERT_TRUE(db_load_economy_state(db));
    const EconomyRuntime& economy = economy_runtime();
    EXPECT_EQ(economy.open_day, 2);
    EXPECT_EQ(economy.final_prices.size(), 11u);
    EXPECT_EQ(economy.final_prices[4].game_day, 1);
    ASSERT_NE(economy_find_daily_record(1), nullptr);
    EXPECT_EQ(economy_find_daily_record(1)->world_wealth, 77);
    EXPECT_EQ(economy_find_daily_record(1)->gdp.status, ECONOMIC_PRICE_STATUS::FINAL);
    const EconomyDailyPlayerWealth* rich = economy_find_daily_player_wealth(player_id{2}, 1);
    ASSERT_NE(rich, nullptr);
    ASSERT_EQ(rich->wealth.lines.size(), 1u);
    EXPECT_EQ(rich->wealth.lines[0].item_type, ITEM_TYPE::LOG);
    EXPECT_EQ(rich->wealth.lines[0].value, 30);
    ASSERT_NE(economy_find_daily_player_wealth(player_id{3}, 1), nullptr);
    EXPECT_TRUE(economy_find_daily_player_wealth(player_id{3}, 1)->wealth.lines.empty());
    // Stacks with no count or DESTROYED are no holdings.
    EXPECT_EQ(economy.holdings.size(), 2u);
    EXPECT_EQ(economy.holdings.at(item_id{4}).state, ITEM_STATE::RESERVED);
    // Only the open day's events from the epoch on; the id counter passes every stored one.
    EXPECT_EQ(economy.accepted_events.size(), 2u);
    ASSERT_TRUE(economy.accepted_events.contains(economic_event_id{12}));
    EXPECT_EQ(economy.accepted_events.at(economic_event_id{12}).line_count, 2);
    EXPECT_EQ(economy.accepted_events.at(economic_event_id{12}).game_created, 91000.5);
    EXPECT_EQ(economy_allocate_event_id(), economic_event_id{41});
    ASSERT_EQ(economy.quotes.size(), 2u);
    EXPECT_TRUE(economy.quotes[0].is_bid);
    EXPECT_FALSE(economy.quotes[1].is_bid);
    EXPECT_EQ(economy.quotes[1].price, 6);
    EXPECT_EQ(economy.trades.size(), 1u);
}

TEST_F(EconomyLoadTest, AnUnknownOrIncompleteBasisFailsTheLoad) {
    ASSERT_TRUE(db_load_economy_state(db));
    sql("DELETE FROM economy_base_prices WHERE item_type = (SELECT id FROM item_types WHERE name = 'Axe')");
    // The load freezes the missing price again, so the basis is whole once more.
    ASSERT_TRUE(db_load_economy_state(db));

    sql("INSERT INTO item_types(name) VALUES ('Retired')");
    sql("INSERT INTO economy_base_prices SELECT id, 5 FROM item_types WHERE name = 'Retired'");
    EXPECT_FALSE(db_load_economy_state(db));

    sql("DELETE FROM economy_base_prices WHERE item_type = (SELECT id FROM item_types WHERE name = 'Retired')");
    sql("CREATE FUNCTION keep_out() RETURNS trigger AS $$ BEGIN RETURN NULL; END $$ LANGUAGE plpgsql");
    sql("CREATE TRIGGER keep_out BEFORE INSERT ON economy_base_prices FOR EACH ROW EXECUTE FUNCTION keep_out()");
    sql("DELETE FROM economy_base_prices WHERE item_type = (SELECT id FROM item_types WHERE name = 'Bread')");
    LogCapture capture;
    EXPECT_FALSE(db_load_economy_state(db));
    EXPECT_EQ(capture.lines().back(),
              "[Error] [Database] Frozen economic price basis is incomplete: rows=10 expected=11\n");
}

}  // namespace
