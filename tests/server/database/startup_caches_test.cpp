// The start-up caches against a real server: the load after the migrations, a failing step that
// stops it, and the reset that leaves nothing of the old world in memory.
#include <gtest/gtest.h>

#include "support/database_fixture.h"
#include "support/log_capture.h"
#include "targets/server/adapters/persistence/persistence_state.h"
#include "targets/server/database/db_migrations.h"
#include "targets/server/database/db_order_rows.h"
#include "targets/server/database/db_startup_caches.h"
#include "targets/server/database/db_transaction_rows.h"
#include "targets/server/database/db_type_registry.h"

namespace {

struct StartupCachesTest : DatabaseFixture {
    void SetUp() override {
        DatabaseFixture::SetUp();
        db_reset_runtime_caches(db);
        ASSERT_TRUE(run_migrations(db).ok);
    }
    void TearDown() override {
        db_reset_runtime_caches(db);
        DatabaseFixture::TearDown();
    }
};

TEST_F(StartupCachesTest, TheLoadSeedsTheRegistriesAndReadsEveryStoredOrderAndFill) {
    sql("INSERT INTO block_types(name) VALUES ('Exchange')");
    sql("INSERT INTO item_types(name) VALUES ('Log')");
    sql("INSERT INTO blocks(id, block_type, x, y, health, state, build_progress) "
        "SELECT 7, id, 0, 0, 1, 0, 0 FROM block_types");
    sql("INSERT INTO bid_orders(id, owner_id, exchange_id, item_type, price, volume) "
        "SELECT 3, 1, 7, id, 5, 2 FROM item_types");
    sql("INSERT INTO transactions(id, price, volume, exchange_id, item_type, buyer, seller, game_created) "
        "SELECT 4, 5, 1, 7, id, 1, 0, 100.5 FROM item_types");

    LogCapture capture;
    Db_Status status = db_load_startup_caches(db);
    ASSERT_TRUE(status.ok) << status.error;
    EXPECT_TRUE(db_startup_caches_loaded());
    EXPECT_EQ(capture.lines().back(),
              "[Info] [Database] startup.cache loaded entity_types=3 block_types=9 item_types=11 task_types=16 "
              "bid_orders=1 ask_orders=0 transactions=1\n");
    ASSERT_EQ(db_bid_order_cache().size(), 1u);
    EXPECT_EQ(db_bid_order_cache()[0].exchange_id, block_id{7});
    EXPECT_EQ(db_bid_order_cache()[0].order.item_type, ITEM_TYPE::LOG);
}

TEST_F(StartupCachesTest, AFailingStepStopsTheLoadAndKeepsWhatLoadedBefore) {
    sql("DROP TABLE ask_orders");
    Db_Status status = db_load_startup_caches(db);
    ASSERT_FALSE(status.ok);
    EXPECT_EQ(status.error.rfind("read.ask_orders failed: ", 0), 0u) << status.error;
    EXPECT_FALSE(db_startup_caches_loaded());
    EXPECT_TRUE(db_type_registries().task_type_registry.loaded);
}

TEST_F(StartupCachesTest, TheResetLeavesNothingOfTheOldWorld) {
    ASSERT_TRUE(db_load_startup_caches(db).ok);
    {
        PersistenceState& state = persistence_state();
        state.dirty_block_ids.push_back(block_id{5});
        state.blocks[block_id{5}].dirty = true;
        state.dirty_task_ids.push_back(task_id{6});
        state.tasks[task_id{6}].dirty = true;
    }
    db_reset_runtime_caches(db);
    EXPECT_FALSE(db_startup_caches_loaded());
    EXPECT_EQ(db_item_type_id(ITEM_TYPE::LOG), 0);
    EXPECT_EQ(db_block_type_from_id(1), BLOCK_TYPE::NONE);
    EXPECT_FALSE(db_type_registries().entity_type_registry.loaded);
    EXPECT_TRUE(db_bid_order_cache().empty());
    EXPECT_TRUE(persistence_state().dirty_block_ids.empty());
    EXPECT_TRUE(persistence_state().dirty_task_ids.empty());
    // Nothing is left marked dirty without being queued, so a later mark queues it again.
    EXPECT_FALSE(block_persistence_is_dirty(block_id{5}));
    EXPECT_FALSE(task_persistence_is_dirty(task_id{6}));
}

}  // namespace
