// Loading the persistent state from a real database: the clock, the players built from accounts,
// the claims, contracts and stockpiles, in order; a load with reset first duplicates nothing; a
// failing read stops the load and leaves what came before it.
#include <gtest/gtest.h>

#include <string>

#include "game/economy/player_contracts.h"
#include "game/production/stockpile.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/simulation/world_clock.h"
#include "game/world/home_claims.h"
#include "support/log_capture.h"
#include "support/row_world.h"
#include "targets/server/adapters/persistence/player_timetable_persistence.h"
#include "targets/server/persistent_state_load.h"

namespace {

struct PersistentStateLoadTest : RowWorldFixture {
    void SetUp() override {
        RowWorldFixture::SetUp();
        // Player 7: colour 0xFF8000AB as its stored int4, a saved camera; its claim, a contract
        // with the development account, and a stockpile.
        sql("INSERT INTO subscriptions(id, stripe_subscription_id, stripe_checkout_id, status) VALUES (7, 's7', "
            "'c7', 'active')");
        sql("INSERT INTO users(id, username, password, colour, firstname, lastname, email, subscription_id, "
            "camera_x, camera_y, camera_position_set) VALUES (7, 'seven', '', -8388437, 'S', 'P', "
            "'s@example.invalid', 7, 12.5, -3, true)");
        sql("INSERT INTO chunk_claims(x, y, owner_id, spiral_index) VALUES (4, -9, 7, 3)");
        sql("INSERT INTO player_contracts(id, liege_id, vassal_id, proposed_by, status) VALUES (5, 1, 7, 7, 0)");
        sql("INSERT INTO stockpiles(id, owner_id, start_x, start_y, end_x, end_y, \"current\", capacity) VALUES "
            "(11, 7, 0, 0, 2, 2, 0, 4)");
        sql("UPDATE world_clock SET elapsed_game_seconds = -5.0");
        world_clock.rate = 3.0;
    }

    void expect_loaded_once() {
        EXPECT_EQ(world_clock.seconds, 0.0);
        EXPECT_EQ(world_clock.rate, 1.0);
        // The world's own account, the development account and player 7; the world's account is
        // in the table but is no player.
        EXPECT_EQ(player_count(), 3);
        EXPECT_EQ(get_player(player_id{}), nullptr);
        ASSERT_NE(get_account_player(player_id{}), nullptr);
        EXPECT_EQ(get_account_player(player_id{})->username, "gaia");
        const Player* seven = get_player(player_id{7});
        ASSERT_NE(seven, nullptr);
        EXPECT_EQ(seven->username, "seven");
        EXPECT_EQ(seven->colour.x, 1.0f);
        EXPECT_EQ(seven->colour.y, 128.0f / 255.0f);
        EXPECT_EQ(seven->colour.z, 0.0f);
        EXPECT_EQ(seven->saved_camera_pos.x, 12.5f);
        EXPECT_TRUE(seven->saved_camera_pos_set);
        EXPECT_EQ(seven->timetable_revision, 1u);
        EXPECT_NE(seven->task_manager, nullptr);
        EXPECT_EQ(home_claims.home_claims_by_player.size(), 1u);
        EXPECT_EQ(home_claims.next_home_claim_spiral_index, 4);
        EXPECT_EQ(player_contract_count(), 1);
        EXPECT_NE(get_stockpile(stockpile_id{11}), nullptr);
    }
};

TEST_F(PersistentStateLoadTest, LoadsEveryTableAndAReloadWithResetDuplicatesNothing) {
    restart();
    ASSERT_TRUE(load_persistent_server_state(false));
    expect_loaded_once();
    // The seeded accounts, the world's own among them, have no stored timetable: the repair is
    // written once, and the next load has nothing to repair.
    flush_player_timetable_persistence_retries();
    EXPECT_EQ(value("SELECT count(*) FROM users WHERE timetable IS NULL"), "0");
    LogCapture capture;
    ASSERT_TRUE(load_persistent_server_state(true));
    EXPECT_FALSE(any_line_contains(capture, "timetable for user id="));
    ASSERT_TRUE(load_persistent_server_state(true));
    expect_loaded_once();
}

TEST(DecodePackedColour, TheLowByteIsIgnored) {
    EXPECT_EQ(decode_packed_colour(0xFF8000ABu).y, decode_packed_colour(0xFF800012u).y);
    EXPECT_EQ(decode_packed_colour(0x000000FFu).x, 0.0f);
}

TEST_F(PersistentStateLoadTest, AFailingReadStopsTheLoadAndKeepsWhatCameBefore) {
    struct Case {
        const char* table;
        s64 players;
        bool claims;
    };
    const Case cases[] = {
        {"world_clock", 0, false},
        {"player_contracts", 3, true},
        {"tasks", 3, true},
    };
    for (const Case& failure : cases) {
        SCOPED_TRACE(failure.table);
        restart();
        reset_home_claims();
        sql(std::string("ALTER TABLE ") + failure.table + " RENAME TO away");
        EXPECT_FALSE(load_persistent_server_state(true));
        sql(std::string("ALTER TABLE away RENAME TO ") + failure.table);
        EXPECT_EQ(player_count(), failure.players);
        EXPECT_EQ(!home_claims.home_claims_by_player.empty(), failure.claims);
    }
}

}  // namespace
