// Id watermarks against a real server: counters start past the highest stored ids, generated ids
// and malformed craft-order ids are passed over, and a maximum no counter can start past fails the
// start with its column's message.
#include <gtest/gtest.h>

#include "game/economy/player_contracts.h"
#include "game/exchange/order_ids.h"
#include "game/production/stockpile.h"
#include "game/simulation/id_counters.h"
#include "support/database_fixture.h"
#include "support/log_capture.h"
#include "targets/server/database/db_id_watermarks.h"
#include "targets/server/database/db_migrations.h"
#include "targets/server/database/db_type_registry.h"

namespace {

struct IdWatermarksTest : DatabaseFixture {
    IdCounters ids;

    void SetUp() override {
        DatabaseFixture::SetUp();
        ASSERT_TRUE(run_migrations(db).ok);
        reset_exchange_id_counters();
        reset_player_contract_authoritative_runtime();
        deinit_authoritative_stockpiles();
        db_reset_type_registries();
    }
    void TearDown() override {
        reset_exchange_id_counters();
        deinit_authoritative_stockpiles();
        db_reset_type_registries();
        DatabaseFixture::TearDown();
    }
};

TEST_F(IdWatermarksTest, AfterTheMigrationsOnlyTheSeededAccountsAreCounted) {
    LogCapture capture;
    ASSERT_TRUE(db_initialize_application_ids(db, ids).ok);
    EXPECT_EQ(ids.next_player_id, 2);
    EXPECT_EQ(ids.next_subscription_id, 2);
    EXPECT_EQ(ids.next_block_id, 1);
    EXPECT_EQ(allocate_bid_order_id(), bid_order_id{1});
    EXPECT_EQ(capture.lines().back(),
              "[Info] [Database] db application IDs initialized next_player=2 next_subscription=2 next_ask=1 "
              "next_bid=1 next_transaction=1 next_contract=1\n");
}

TEST_F(IdWatermarksTest, CountersStartPastStoredIdsButNotPastGeneratedOnes) {
    sql("INSERT INTO subscriptions VALUES (41, '', '', 'active')");
    sql("INSERT INTO users(id, username, password, firstname, lastname, email, subscription_id) "
        "VALUES (41, 'u41', '', '', '', '', 41)");
    ASSERT_TRUE(db_seed_block_types(db).ok);
    ASSERT_TRUE(db_seed_entity_types(db).ok);
    s64 workshop = db_block_type_id(BLOCK_TYPE::WORKSHOP);
    s64 tree = db_block_type_id(BLOCK_TYPE::TREE);
    const std::string block = "INSERT INTO blocks(id, block_type, x, y, health, state, build_progress, data) VALUES ";
    sql(block + "(500, " + std::to_string(workshop) +
        ", 0, 0, 1, 0, 0, '{\"orders\": [{\"id\": 77}, {\"id\": \"x9\"}, 5, {\"id\": 12}]}')");
    sql(block + "(501, " + std::to_string(workshop) + ", 1, 0, 1, 0, 0, '{\"orders\": {\"id\": 900}}')");
    sql(block + "(502, " + std::to_string(tree) + ", 2, 0, 1, 0, 0, '{\"orders\": [{\"id\": 901}]}')");
    sql(block + "(" + std::to_string((1LL << 62) + 9) + ", " + std::to_string(tree) + ", 3, 0, 1, 0, 0, NULL)");
    sql("INSERT INTO entities(id, entity_type, x, y, health) SELECT " + std::to_string((1LL << 62) + 3) +
        ", id, 0, 0, 1 FROM entity_types WHERE name = 'Cow'");
    sql("INSERT INTO entities(id, entity_type, x, y, health) SELECT 30, id, 0, 0, 1 FROM entity_types "
        "WHERE name = 'Elf'");
    sql("INSERT INTO transactions(id) VALUES (8)");
    sql("INSERT INTO player_contracts(id, liege_id, vassal_id, proposed_by, status) VALUES (12, 1, 41, 1, 1)");
    sql("INSERT INTO stockpiles VALUES (20, 41, 0, 0, 1, 1, 0, 3)");  // a row the load sets aside
    ids.next_task_id = 1000;                                          // raised by the task load already: never lowered

    ASSERT_TRUE(db_initialize_application_ids(db, ids).ok);
    EXPECT_EQ(ids.next_player_id, 42);
    EXPECT_EQ(ids.next_subscription_id, 42);
    EXPECT_EQ(ids.next_block_id, 503);
    EXPECT_EQ(ids.next_entity_id, 31);
    EXPECT_EQ(ids.next_craft_order_id, 78);  // only workshops' order lists count
    EXPECT_EQ(ids.next_task_id, 1000);
    EXPECT_EQ(allocate_transaction_id(), transaction_id{9});
    EXPECT_EQ(allocate_player_contract_id(), player_contract_id{13});
    Stockpile stockpile;
    init_stockpile(stockpile, player_id{41}, {0, 0}, {1, 1});
    EXPECT_EQ(stockpile.id, stockpile_id{21});
}

TEST_F(IdWatermarksTest, AMaximumNoCounterCanStartPastFailsWithItsColumnsMessage) {
    sql("INSERT INTO transactions(id) VALUES (9223372036854775807)");
    EXPECT_EQ(db_initialize_application_ids(db, ids).error, "invalid transaction id watermark");
    EXPECT_EQ(ids.next_player_id, 2);  // the columns before it were set

    sql("DELETE FROM transactions");
    sql("INSERT INTO ask_orders(id) VALUES (-4), (-9)");
    EXPECT_EQ(db_initialize_application_ids(db, ids).error, "invalid ask-order id watermark");
}

}  // namespace
