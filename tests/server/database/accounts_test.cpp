// User accounts against a real server: the load with its timetable repairs, user creation blocking
// and with the pipeline running, the names the column cannot hold, and the timetable, camera and
// starting-bundle writes, one of them refused inside a pipelined batch.
#include <gtest/gtest.h>

#include <algorithm>

#include "game/simulation/id_counters.h"
#include "support/database_fixture.h"
#include "support/log_capture.h"
#include "support/test_frame_flush.h"
#include "targets/server/adapters/persistence/persistence_state.h"
#include "targets/server/database/db_accounts.h"
#include "targets/server/database/db_migrations.h"
#include "targets/server/database/db_pipeline.h"

namespace {

s64 count_lines(const LogCapture& capture, std::string_view text) {
    std::vector<std::string> lines = capture.lines();
    return std::ranges::count_if(lines, [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

struct AccountsTest : DatabaseFixture {
    IdCounters ids;

    void SetUp() override {
        DatabaseFixture::SetUp();
        ASSERT_TRUE(run_migrations(db).ok);
        ids.next_player_id = 2;
        ids.next_subscription_id = 2;
    }
    const Account* find(const Db_Accounts& read, u64 id) {
        auto found = std::ranges::find(read.accounts, player_id{id}, &Account::id);
        return found != read.accounts.end() ? &*found : nullptr;
    }
};

TEST_F(AccountsTest, TheSeededAccountsLoadWithTheDefaultTimetableToBeRepaired) {
    // A row the server never writes is skipped and left alone.
    sql("INSERT INTO subscriptions VALUES (-5, '', '', 'active')");
    sql("INSERT INTO users(id, username, password, firstname, lastname, email, subscription_id) "
        "VALUES (-5, 'negative', '', '', '', '', -5)");
    LogCapture capture;
    Db_Accounts read = db_read_accounts(db);
    ASSERT_TRUE(read.status.ok) << read.status.error;
    ASSERT_EQ(read.accounts.size(), 2u);
    const Account* gaia = find(read, 0);
    ASSERT_NE(gaia, nullptr);
    EXPECT_EQ(gaia->username, "gaia");
    EXPECT_EQ(gaia->first_name, "Gaia");
    EXPECT_EQ(gaia->colour, 0xFFFFFFFFu);
    EXPECT_EQ(gaia->timetable, default_player_timetable());
    EXPECT_TRUE(gaia->timetable_needs_repair);
    EXPECT_FALSE(gaia->camera_position_set);
    EXPECT_GT(gaia->created, 0);
    EXPECT_EQ(count_lines(capture, "[Warning] [Database] CONTENT WARNING: missing timetable for user id="), 2);
    EXPECT_EQ(count_lines(capture, "[Warning] [Database] Skipping user row "), 1);
    EXPECT_EQ(value("SELECT count(*) FROM users"), "3");
}

TEST_F(AccountsTest, StoredTimetablesLoadWhenValidAndAreReplacedOtherwise) {
    Db_Created_User valid = db_create_user(db, ids, "valid");
    Db_Created_User version_two = db_create_user(db, ids, "version_two");
    Db_Created_User bad_slot = db_create_user(db, ids, "bad_slot");
    ASSERT_TRUE(valid.status.ok && version_two.status.ok && bad_slot.status.ok);

    PlayerTimetable night_shift = default_player_timetable();
    night_shift.slots[0] = ELF_TIMETABLE_ACTIVITY::WORK;
    ASSERT_TRUE(db_update_player_timetable(db, valid.id, night_shift).ok);
    // An extra key is accepted; a later schema or an unknown activity is not.
    sql("UPDATE users SET timetable = timetable || '{\"note\": 1}'::jsonb WHERE username = 'valid'");
    sql("UPDATE users SET timetable = (SELECT timetable FROM users WHERE username = 'valid') || "
        "'{\"schema_version\": 2}'::jsonb WHERE username = 'version_two'");
    sql("UPDATE users SET timetable = jsonb_set((SELECT timetable FROM users WHERE username = 'valid'), "
        "'{slots,3}', '\"NAP\"') WHERE username = 'bad_slot'");

    LogCapture capture;
    Db_Accounts read = db_read_accounts(db);
    ASSERT_TRUE(read.status.ok);
    EXPECT_EQ(find(read, valid.id.value)->timetable, night_shift);
    EXPECT_FALSE(find(read, valid.id.value)->timetable_needs_repair);
    for (const Db_Created_User& user : {version_two, bad_slot}) {
        EXPECT_EQ(find(read, user.id.value)->timetable, default_player_timetable());
        EXPECT_TRUE(find(read, user.id.value)->timetable_needs_repair);
    }
    EXPECT_EQ(count_lines(capture, "CONTENT WARNING: invalid/unsupported timetable for user id="), 2);

    PlayerTimetable invalid = night_shift;
    invalid.slots[5] = ELF_TIMETABLE_ACTIVITY::NONE;
    Db_Status refused = db_update_player_timetable(db, valid.id, invalid);
    EXPECT_EQ(refused.error, "invalid player timetable");
}

TEST_F(AccountsTest, UsersAreCreatedWithTheirSubscriptionAndNamesTheColumnCannotHoldAreRefused) {
    Db_Created_User created = db_create_user(db, ids, "Ölfrün_äöüßéèêëçñ漢字語");  // 20 characters, 38 bytes
    ASSERT_TRUE(created.status.ok) << created.status.error;
    EXPECT_EQ(created.id, player_id{2});
    EXPECT_EQ(value("SELECT subscription_id || ':' || status FROM users JOIN subscriptions s ON "
                    "s.id = subscription_id WHERE users.id = 2"),
              "2:active");
    Db_Accounts read = db_read_accounts(db);
    EXPECT_EQ(find(read, 2)->username, "Ölfrün_äöüßéèêëçñ漢字語");

    Db_Created_User taken = db_create_user(db, ids, "Ölfrün_äöüßéèêëçñ漢字語");
    EXPECT_FALSE(taken.status.ok);
    EXPECT_EQ(taken.id, player_id{});
    EXPECT_EQ(taken.status.error.rfind("create.users failed: ERROR:  duplicate key", 0), 0u) << taken.status.error;
    EXPECT_EQ(ids.next_player_id, 4);  // the ids taken for the failed insert are used up

    for (std::string_view name : {std::string_view("abcdefghijklmnopqrstu"), std::string_view("bad\xff"),
                                  std::string_view("nul\0byte", 8), std::string_view("\xc0\xaf")}) {
        Db_Created_User refused = db_create_user(db, ids, name);
        EXPECT_EQ(refused.status.error, "username not storable");
    }
    EXPECT_EQ(ids.next_player_id, 4);  // refused before any id was taken
    EXPECT_EQ(value("SELECT count(*) FROM users"), "3");
}

TEST_F(AccountsTest, AUserCreatedWhileThePipelineRunsHasCommittedWhenCreated) {
    ASSERT_TRUE(db_async_start(db));
    ASSERT_TRUE(db_update_player_camera_position(db, player_id{1}, vec2{64.5f, -32.25f}).ok);  // queued before
    Db_Created_User created = db_create_user(db, ids, "newcomer");
    ASSERT_TRUE(created.status.ok) << created.status.error;
    EXPECT_TRUE(db.pipeline_active);
    EXPECT_EQ(value("SELECT username FROM users WHERE id = 2"), "newcomer");
    EXPECT_EQ(value("SELECT camera_x || ',' || camera_y || ',' || camera_position_set FROM users WHERE id = 1"),
              "64.5,-32.25,true");
}

TEST_F(AccountsTest, CameraAndStartingBundleAreStored) {
    ASSERT_TRUE(db_update_player_camera_position(db, player_id{1}, vec2{0, 0}).ok);
    EXPECT_EQ(value("SELECT camera_position_set FROM users WHERE id = 1"), "t");

    Db_Bundle_Flag before = db_starting_bundle_issued(db, player_id{1});
    ASSERT_TRUE(before.status.ok);
    EXPECT_FALSE(before.issued);
    ASSERT_TRUE(db_mark_starting_bundle_issued(db, player_id{1}).ok);
    EXPECT_TRUE(db_starting_bundle_issued(db, player_id{1}).issued);
    EXPECT_EQ(db_starting_bundle_issued(db, player_id{77}).status.error, "starting bundle player not found");
}

TEST_F(AccountsTest, ARefusedPipelinedTimetableWriteGoesToTheTimetableRetries) {
    sql("CREATE FUNCTION refuse_timetable() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'no timetables'; END $$ "
        "LANGUAGE plpgsql");
    sql("CREATE TRIGGER users_refuse BEFORE UPDATE OF timetable ON users FOR EACH ROW EXECUTE FUNCTION "
        "refuse_timetable()");
    ASSERT_TRUE(db_async_start(db));
    ASSERT_TRUE(db_update_player_timetable(db, player_id{1}, default_player_timetable()).ok);
    {
        const TestFrameFlush flush(db);
        ASSERT_TRUE(db_mark_starting_bundle_issued(db, player_id{1}).ok);
    }
    ASSERT_TRUE(db_async_sync_frame(db));
    ASSERT_TRUE(db_async_drain(db));

    EXPECT_EQ(persistence_state().timetable_retries.values(), std::vector<player_id>{player_id{1}});
    EXPECT_EQ(value("SELECT starting_bundle_issued FROM users WHERE id = 1"), "f");  // rolled back with it
    std::vector<PersistenceWriteRetry> retries = take_persistence_write_retries();
    EXPECT_NE(std::ranges::find(retries, PersistenceWriteRetry{"update", "users.starting_bundle", 1}), retries.end());
}

}  // namespace
