// Transaction rows against a real server: the insert time on the wall-clock scale, the game time
// kept exactly (NULL as -1), reads in id order from the database and from the cache.
#include <gtest/gtest.h>

#include "game/exchange/order_ids.h"
#include "support/game_tables_fixture.h"
#include "support/log_capture.h"
#include "targets/server/database/db_startup_caches.h"
#include "targets/server/database/db_transaction_rows.h"

namespace {

constexpr block_id market{50};

__int128 femtoseconds(WallClockTime time) {
    return static_cast<__int128>((static_cast<unsigned __int128>(static_cast<u64>(time.high)) << 64) | time.low);
}

constexpr __int128 peta = 1'000'000'000'000'000;

struct TransactionRowsTest : GameTablesFixture {
    void SetUp() override {
        GameTablesFixture::SetUp();
        reset_exchange_id_counters();
        add_user(2);
        add_user(3);
        add_block(market.value);
        add_block(51);
    }
    void TearDown() override {
        reset_exchange_id_counters();
        GameTablesFixture::TearDown();
    }
    transaction_id fill(block_id exchange, f64 game_created, transaction_id id = {}) {
        Db_Created_Transaction created =
            db_create_transaction(db, 7, 2, exchange, ITEM_TYPE::FLOUR, player_id{2}, player_id{3}, game_created, id);
        EXPECT_TRUE(created.status.ok) << created.status.error;
        return created.id;
    }
};

TEST(TransactionCreatedTime, PostgresMicrosecondsLandOnTheWallClockScale) {
    struct Case {
        s64 microseconds;
        __int128 expected;
    };
    const Case cases[] = {
        {0, 960'867'741 * peta},                    // 2000-01-01
        {-946'684'800'000'000, 14'182'941 * peta},  // the Unix epoch
        {-946'684'799'999'999, 14'182'941 * peta + 1'000'000'000},
        {-30'000'000'000'000'000, 960'867'741 * peta - 30'000'000'000 * peta},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(femtoseconds(db_wall_clock_from_postgres_microseconds(c.microseconds)) == c.expected)
            << c.microseconds;
    }
}

TEST_F(TransactionRowsTest, StoredFillsComeBackInIdOrderWithTheirTimes) {
    EXPECT_EQ(fill(market, 21600.5, transaction_id{8}), transaction_id{8});
    EXPECT_EQ(fill(market, 90000.0), transaction_id{1});
    fill(block_id{51}, 5.0);
    sql("INSERT INTO transactions(id, price, volume, exchange_id, item_type, buyer, seller, created) VALUES (4, 1, 1, "
        "50, (SELECT id FROM item_types WHERE name = 'Berry'), 2, 3, '1970-01-01 00:00:01+00')");
    const WallClockTime now = wall_clock_time_now();

    LogCapture capture;
    Db_Transactions read = db_read_transactions(db, market);
    ASSERT_TRUE(read.status.ok);
    ASSERT_EQ(read.transactions.size(), 3u);
    EXPECT_EQ(read.transactions[0].id, transaction_id{1});
    EXPECT_EQ(read.transactions[1].id, transaction_id{4});
    EXPECT_EQ(read.transactions[1].game_created, -1.0);  // from before the column existed
    EXPECT_TRUE(femtoseconds(read.transactions[1].time) == 14'182'942 * peta);
    EXPECT_EQ(read.transactions[2].game_created, 21600.5);
    EXPECT_EQ(read.transactions[2].item_type, ITEM_TYPE::FLOUR);
    EXPECT_EQ(read.transactions[2].buyer_id, player_id{2});
    EXPECT_EQ(read.transactions[2].seller_id, player_id{3});
    // The database's insert time, within a minute of the test's clock.
    EXPECT_LT(femtoseconds(now) - femtoseconds(read.transactions[2].time), 60 * peta);
    EXPECT_TRUE(capture.lines().back().ends_with("ms cache=miss\n"));

    Db_Status loaded = db_load_startup_caches(db);
    ASSERT_TRUE(loaded.ok) << loaded.error;
    // A fill made after the start is stored, and not cached: an exchange is restored once a run.
    fill(market, 100.0);  // id 3
    capture.clear();
    Db_Transactions cached = db_read_transactions(db, market);
    ASSERT_EQ(cached.transactions.size(), 3u);
    EXPECT_EQ(cached.transactions[1].id, transaction_id{4});
    EXPECT_EQ(cached.transactions[2].game_created, 21600.5);
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{"[Info] [Database] read.transactions ok rows=3 cache=hit exchange_id=50\n"});
    EXPECT_TRUE(db_read_transactions(db, block_id{52}).transactions.empty());
}

}  // namespace
