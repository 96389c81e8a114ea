// Exchange order rows against a real server: the caches mirror what was sent and answer reads in
// id order whatever a delete did to their order, reads without the caches query in id order and
// skip rows they cannot restore, a create outside the flush sends nothing, and the orders of a
// rolled-back batch come back to be written again without being cached twice.
#include <gtest/gtest.h>

#include <algorithm>

#include "game/exchange/order_ids.h"
#include "support/game_tables_fixture.h"
#include "support/log_capture.h"
#include "targets/server/adapters/persistence/persistence_state.h"
#include "targets/server/database/db_order_rows.h"
#include "targets/server/database/db_pipeline.h"
#include "targets/server/database/db_startup_caches.h"
#include "targets/server/database/db_transaction_rows.h"

namespace {

constexpr block_id market{50};
constexpr block_id other_market{51};

struct OrderRowsTest : GameTablesFixture {
    void SetUp() override {
        GameTablesFixture::SetUp();
        reset_exchange_id_counters();
        add_user(2);
        add_user(3);
        add_block(market.value);
        add_block(other_market.value);
    }
    void TearDown() override {
        reset_exchange_id_counters();
        GameTablesFixture::TearDown();
    }
    void load_caches() {
        Db_Status loaded = db_load_startup_caches(db);
        ASSERT_TRUE(loaded.ok) << loaded.error;
    }
    bid_order_id bid(block_id exchange, s64 volume, bid_order_id id = {}) {
        Db_Created_Bid_Order created = db_create_bid_order(db, player_id{2}, exchange, ITEM_TYPE::LOG, 7, volume, id);
        EXPECT_TRUE(created.status.ok) << created.status.error;
        return created.id;
    }
    static std::vector<u64> ids(const std::vector<BidOrder>& orders) {
        std::vector<u64> found;
        found.reserve(orders.size());
        for (const BidOrder& order : orders) found.push_back(order.id.value);
        return found;
    }
};

TEST_F(OrderRowsTest, TheCacheMirrorsEveryWriteAndAnswersInIdOrder) {
    load_caches();
    EXPECT_EQ(bid(market, 5), bid_order_id{1});
    EXPECT_EQ(bid(other_market, 6), bid_order_id{2});
    EXPECT_EQ(bid(market, 8), bid_order_id{3});
    EXPECT_EQ(bid(market, 9, bid_order_id{10}), bid_order_id{10});
    ASSERT_TRUE(db_update_bid_order_volume(db, bid_order_id{3}, 4).ok);
    ASSERT_TRUE(db_delete_bid_order(db, bid_order_id{1}).ok);  // the last record takes its place

    EXPECT_EQ(rows("SELECT id, exchange_id, volume FROM bid_orders ORDER BY id"),
              (std::vector<DbRow>{{"2", "51", "6"}, {"3", "50", "4"}, {"10", "50", "9"}}));
    ASSERT_EQ(db_bid_order_cache().size(), 3u);
    EXPECT_EQ(db_bid_order_cache()[0].order.id, bid_order_id{10});

    LogCapture capture;
    Db_Bid_Orders read = db_read_bid_orders(db, market);
    ASSERT_TRUE(read.status.ok);
    EXPECT_EQ(ids(read.orders), (std::vector<u64>{3, 10}));
    EXPECT_EQ(read.orders[0].volume, 4);
    EXPECT_EQ(read.orders[0].item_type, ITEM_TYPE::LOG);
    EXPECT_EQ(read.orders[0].owner_id, player_id{2});
    EXPECT_NE(read.orders[0].time, WallClockTime{});  // the time of the create call
    Db_Ask_Orders none = db_read_ask_orders(db, market);
    ASSERT_TRUE(none.status.ok);
    EXPECT_TRUE(none.orders.empty());
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{"[Info] [Database] read.bid_orders ok rows=2 cache=hit exchange_id=50\n",
                                        "[Info] [Database] read.ask_orders ok rows=0 cache=hit exchange_id=50\n"}));
}

TEST_F(OrderRowsTest, WithoutTheCachesReadsQueryInIdOrderAndSkipRowsTheyCannotRestore) {
    sql("INSERT INTO ask_orders(id, owner_id, exchange_id, item_type, price, volume) VALUES "
        "(9, 2, 50, (SELECT id FROM item_types WHERE name = 'Bread'), 12, 1), "
        "(4, 3, 50, (SELECT id FROM item_types WHERE name = 'Log'), 11, 2), "
        "(5, 3, 50, (SELECT id FROM item_types WHERE name = 'Log'), NULL, 2), "
        "(6, 3, 51, (SELECT id FROM item_types WHERE name = 'Log'), 10, 3)");
    LogCapture capture;
    Db_Ask_Orders read = db_read_ask_orders(db, market);
    ASSERT_TRUE(read.status.ok);
    ASSERT_EQ(read.orders.size(), 2u);
    EXPECT_EQ(read.orders[0].id, ask_order_id{4});
    EXPECT_EQ(read.orders[1].id, ask_order_id{9});
    EXPECT_EQ(read.orders[1].item_type, ITEM_TYPE::BREAD);
    EXPECT_EQ(read.orders[1].price, 12);
    EXPECT_EQ(read.orders[1].time, WallClockTime{});
    std::vector<std::string> lines = capture.lines();
    EXPECT_NE(std::ranges::find(lines, "[Warning] [Database] read.ask_orders: row 1 cannot be restored; skipping.\n"),
              lines.end());
    EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string& line) {
        return line.starts_with("[Info] [Database] read.ask_orders ok rows=3 ") && line.ends_with("ms cache=miss\n");
    }));

    // A bid whose reserve, price x volume, no s64 holds would overflow when it is cancelled.
    sql("INSERT INTO bid_orders(id, owner_id, exchange_id, item_type, price, volume) VALUES "
        "(3, 2, 50, (SELECT id FROM item_types WHERE name = 'Log'), 3, 4611686018427387904), "
        "(8, 2, 50, (SELECT id FROM item_types WHERE name = 'Log'), 1, 4611686018427387904)");
    Db_Bid_Orders bids = db_read_bid_orders(db, market);
    ASSERT_TRUE(bids.status.ok);
    ASSERT_EQ(bids.orders.size(), 1u);
    EXPECT_EQ(bids.orders[0].id, bid_order_id{8});
    lines = capture.lines();
    EXPECT_NE(std::ranges::find(lines, "[Warning] [Database] read.bid_orders: row 0 cannot be restored; skipping.\n"),
              lines.end());

    Db_Ask_Order_Cache_Rows all = db_read_ask_order_cache(db);
    ASSERT_TRUE(all.status.ok);
    ASSERT_EQ(all.rows.size(), 3u);
    EXPECT_EQ(all.rows[2].order.id, ask_order_id{9});
    EXPECT_EQ(all.rows[1].exchange_id, other_market);
}

TEST_F(OrderRowsTest, OutsideTheFlushACreateSendsNothingWhileUpdatesAndDeletesGoInsideIt) {
    load_caches();
    ASSERT_TRUE(db_async_start(db));
    Db_Created_Ask_Order created = db_create_ask_order(db, player_id{2}, market, ITEM_TYPE::LOG, 3, 3, {});
    EXPECT_TRUE(created.status.ok);
    EXPECT_EQ(created.id, ask_order_id{1});  // taken all the same
    EXPECT_EQ(db.unsynced, 0);
    EXPECT_TRUE(db_ask_order_cache().empty());
    {
        const TestFrameFlush flush(db);
        ASSERT_TRUE(db_update_ask_order_volume(db, ask_order_id{1}, 2).ok);
        ASSERT_TRUE(db_delete_ask_order(db, ask_order_id{1}).ok);
    }
    EXPECT_EQ(db.unsynced, 2);
    ASSERT_TRUE(db_async_drain(db));
}

TEST_F(OrderRowsTest, OrdersOfARolledBackBatchComeBackAndAreCachedOnce) {
    load_caches();
    refuse_rows("bid_orders", "NEW.volume = 13");
    begin_flush();
    bid(market, 13);  // refused
    Db_Created_Ask_Order ask = db_create_ask_order(db, player_id{3}, market, ITEM_TYPE::LOG, 7, 2, {});
    Db_Created_Transaction fill =
        db_create_transaction(db, 7, 1, market, ITEM_TYPE::LOG, player_id{2}, player_id{3}, 21600.0, {});
    EXPECT_FALSE(end_flush());
    EXPECT_EQ(value("SELECT count(*) FROM ask_orders"), "0");
    std::vector<PersistenceWriteRetry> retries = take_persistence_write_retries();
    for (PersistenceWriteRetry retry :
         {PersistenceWriteRetry{"create", "bid_orders", 1}, PersistenceWriteRetry{"create", "ask_orders", ask.id.value},
          PersistenceWriteRetry{"create", "transactions", fill.id.value}}) {
        EXPECT_NE(std::ranges::find(retries, retry), retries.end()) << retry.table;
    }

    // The retry pass writes them again from memory: the bid's volume has changed meanwhile.
    sql("DROP TRIGGER refuse_bid_orders ON bid_orders");
    begin_flush();
    bid(market, 12, bid_order_id{1});
    db_create_ask_order(db, player_id{3}, market, ITEM_TYPE::LOG, 7, 2, ask.id);
    db_create_transaction(db, 7, 1, market, ITEM_TYPE::LOG, player_id{2}, player_id{3}, 21600.0, fill.id);
    ASSERT_TRUE(end_flush());
    EXPECT_EQ(value("SELECT volume FROM bid_orders WHERE id = 1"), "12");
    EXPECT_EQ(value("SELECT count(*) FROM ask_orders"), "1");
    EXPECT_EQ(value("SELECT count(*) FROM transactions"), "1");
    ASSERT_EQ(db_bid_order_cache().size(), 1u);
    EXPECT_EQ(db_bid_order_cache()[0].order.volume, 12);
    EXPECT_EQ(db_ask_order_cache().size(), 1u);
    EXPECT_TRUE(db_transaction_cache().empty());  // a fill made after the start is read by nothing
}

// The transaction cache serves only an exchange's restore, once a run, which keeps the newest fills
// of each book: the start reads those alone, and the fills made after it are not cached.
TEST_F(OrderRowsTest, TheTransactionCacheHoldsTheNewestStoredFillsOfEachBook) {
    sql("INSERT INTO transactions(id, price, volume, exchange_id, item_type, buyer, seller, game_created) SELECT n, 7, "
        "1, CASE WHEN n % 3 = 0 THEN 51 ELSE 50 END, (SELECT id FROM item_types WHERE name = CASE WHEN n % 10 = 1 THEN "
        "'Berry' ELSE 'Log' END), 2, 3, 21600 FROM generate_series(1, 90) n");
    load_caches();
    // Berries: 9 fills, 3 of them at the other market; logs: the newest 16 of each market.
    EXPECT_EQ(db_transaction_cache().size(), 6u + 3u + 16u + 16u);
    auto newest_logs = [&](block_id exchange) {
        std::vector<u64> kept;
        for (const Transaction& fill : db_read_transactions(db, exchange).transactions) {
            if (fill.item_type == ITEM_TYPE::LOG) kept.push_back(fill.id.value);
        }
        return kept;
    };
    std::vector<u64> expected;
    for (u64 n = 90; expected.size() < 16; --n) {
        if (n % 3 != 0 && n % 10 != 1) expected.insert(expected.begin(), n);
    }
    EXPECT_EQ(newest_logs(market), expected);

    for (u64 n = 91; n <= 4300; ++n) {
        ASSERT_TRUE(db_create_transaction(db, 7, 1, market, ITEM_TYPE::LOG, player_id{2}, player_id{3}, 21600.0,
                                          transaction_id{n})
                        .status.ok);
    }
    EXPECT_EQ(db_transaction_cache().size(), 6u + 3u + 16u + 16u);
    EXPECT_EQ(value("SELECT count(*) FROM transactions"), "4300");
}

}  // namespace
