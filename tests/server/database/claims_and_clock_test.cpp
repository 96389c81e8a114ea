// Chunk claim rows and the world clock row against a real server: claims come back in spiral order
// and a second claim of an owner is refused; the clock keeps its fractions, a missing row fails the
// read, and a pipelined clock write commits with its frame's batch.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/database_fixture.h"
#include "support/log_capture.h"
#include "targets/server/adapters/persistence/persistence_state.h"
#include "targets/server/database/db_chunk_claims.h"
#include "targets/server/database/db_migrations.h"
#include "targets/server/database/db_pipeline.h"
#include "targets/server/database/db_world_clock.h"

namespace {

struct ClaimsAndClockTest : DatabaseFixture {
    void SetUp() override {
        DatabaseFixture::SetUp();
        ASSERT_TRUE(run_migrations(db).ok);
    }
    void add_user(u64 id) {
        std::string n = std::to_string(id);
        sql("INSERT INTO subscriptions VALUES (" + n + ", '', '', 'active')");
        sql("INSERT INTO users(id, username, password, firstname, lastname, email, subscription_id) VALUES (" + n +
            ", 'user" + n + "', '', '', '', '', " + n + ")");
    }
};

TEST_F(ClaimsAndClockTest, ClaimsLoadInSpiralOrderAndAnOwnerClaimsOnce) {
    Db_Chunk_Claims empty = db_read_chunk_claims(db);
    ASSERT_TRUE(empty.status.ok);
    EXPECT_TRUE(empty.claims.empty());

    for (u64 id : {2, 3, 4}) add_user(id);
    const ChunkClaim stored[] = {{{-7, 3}, player_id{2}, 5}, {{0, 12}, player_id{3}, 2}, {{9, -9}, player_id{4}, 9}};
    for (const ChunkClaim& claim : stored) ASSERT_TRUE(db_insert_chunk_claim(db, claim).ok);
    Db_Status again = db_insert_chunk_claim(db, {{1, 1}, player_id{3}, 11});
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.error.rfind("create.chunk_claims failed: ERROR:  duplicate key", 0), 0u) << again.error;

    // Rows the server never writes: a spiral index below 0, or one so near the largest s64 that the
    // spiral could not move past it.
    for (u64 id : {5, 6, 7}) add_user(id);
    sql("INSERT INTO chunk_claims(x, y, owner_id, spiral_index) VALUES (30, 30, 5, -1)");
    sql("INSERT INTO chunk_claims(x, y, owner_id, spiral_index) VALUES (31, 30, 6, 9223372036854775807)");
    sql("INSERT INTO chunk_claims(x, y, owner_id, spiral_index) VALUES (32, 30, 7, " +
        std::to_string(home_claim_last_spiral_index + 1) + ")");

    LogCapture capture;
    Db_Chunk_Claims read = db_read_chunk_claims(db);
    ASSERT_TRUE(read.status.ok);
    // In spiral order: the first row and the last two.
    const std::vector<std::string> lines = capture.lines();
    for (const char* row : {"0", "4", "5"}) {
        const std::string line =
            std::string("[Warning] [Database] Skipping chunk claim row ") + row + " that cannot be restored.\n";
        EXPECT_NE(std::ranges::find(lines, line), lines.end()) << row;
    }
    ASSERT_EQ(read.claims.size(), 3u);
    EXPECT_EQ(read.claims[0].spiral_index, 2);
    EXPECT_EQ(read.claims[0].owner_id, player_id{3});
    EXPECT_EQ(read.claims[0].key, (chunk_key{0, 12}));
    EXPECT_EQ(read.claims[1].key, (chunk_key{-7, 3}));
    EXPECT_EQ(read.claims[2].spiral_index, 9);
}

TEST_F(ClaimsAndClockTest, TheClockKeepsItsFractionsAndAMissingRowFailsTheRead) {
    Db_World_Clock seeded = db_read_world_clock(db);
    ASSERT_TRUE(seeded.status.ok);
    EXPECT_EQ(seeded.seconds, 21600.0);

    for (f64 seconds : {21600.0, 9000000.25, 0.5}) {
        ASSERT_TRUE(db_upsert_world_clock(db, seconds).ok);
        Db_World_Clock read = db_read_world_clock(db);
        ASSERT_TRUE(read.status.ok);
        EXPECT_EQ(read.seconds, seconds);
    }

    sql("DELETE FROM world_clock");
    LogCapture capture;
    Db_World_Clock missing = db_read_world_clock(db);
    EXPECT_FALSE(missing.status.ok);
    EXPECT_EQ(missing.status.error, "read.world_clock expected 1 row, got 0");
    EXPECT_EQ(capture.lines().back(), "[Error] [Database] read.world_clock expected 1 row, got 0\n");
}

TEST_F(ClaimsAndClockTest, APipelinedClockWriteCommitsWithItsBatch) {
    ASSERT_TRUE(db_async_start(db));
    ASSERT_TRUE(db_upsert_world_clock(db, 86400.75).ok);
    EXPECT_EQ(value("SELECT elapsed_game_seconds FROM world_clock"), "21600");  // queued, not yet sent
    ASSERT_TRUE(db_async_sync_frame(db));
    ASSERT_TRUE(db_async_drain(db));
    EXPECT_EQ(value("SELECT elapsed_game_seconds FROM world_clock"), "86400.75");
}

TEST_F(ClaimsAndClockTest, WritesOfARolledBackBatchGoBackToBeWrittenAgain) {
    add_user(2);
    ASSERT_TRUE(db_insert_chunk_claim(db, {{1, 1}, player_id{2}, 0}).ok);
    ASSERT_TRUE(db_async_start(db));
    ASSERT_TRUE(db_upsert_world_clock(db, 90000.0).ok);
    ASSERT_TRUE(db_insert_chunk_claim(db, {{2, 2}, player_id{2}, 1}).ok);  // the owner has a home already
    ASSERT_TRUE(db_async_sync_frame(db));
    ASSERT_TRUE(db_async_drain(db));

    EXPECT_EQ(value("SELECT elapsed_game_seconds FROM world_clock"), "21600");
    std::vector<PersistenceWriteRetry> retries = take_persistence_write_retries();
    EXPECT_NE(std::ranges::find(retries, PersistenceWriteRetry{"upsert", "world_clock", 1}), retries.end());
    EXPECT_NE(std::ranges::find(retries, PersistenceWriteRetry{"create", "chunk_claims", 2}), retries.end());
}

}  // namespace
