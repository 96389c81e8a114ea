// Timetable stores against a real server: a store lands in the account row; a refused one is
// queued once and lands with the timetable memory holds when the retries run; retries of players
// who are gone or of timetables that cannot be stored are dropped; a reset forgets them.
#include <gtest/gtest.h>

#include <algorithm>

#include "game/simulation/player.h"
#include "game/simulation/player_timetable.h"
#include "game/simulation/players_table.h"
#include "support/database_fixture.h"
#include "targets/server/adapters/persistence/persistence_state.h"
#include "targets/server/adapters/persistence/player_timetable_persistence.h"
#include "targets/server/database/db_accounts.h"
#include "targets/server/database/db_migrations.h"

namespace {

constexpr player_id seeded_player{1};

struct PlayerTimetablePersistenceTest : DatabaseFixture {
    Player* player = nullptr;

    void SetUp() override {
        DatabaseFixture::SetUp();
        ASSERT_TRUE(run_migrations(db).ok);
        Player record = player_defaults();
        record.id = seeded_player;
        player = add_player(std::move(record));
        ASSERT_NE(player, nullptr);
        initialize_player_timetable(player);
    }
    void TearDown() override {
        reset_player_timetable_persistence_retries();
        deinit_authoritative_players();
        DatabaseFixture::TearDown();
    }

    PlayerTimetable stored() {
        Db_Accounts read = db_read_accounts(db);
        auto found = std::ranges::find(read.accounts, seeded_player, &Account::id);
        EXPECT_NE(found, read.accounts.end());
        return found != read.accounts.end() ? found->timetable : PlayerTimetable{};
    }
    void refuse_timetable_writes() {
        sql("CREATE FUNCTION refuse_timetable() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'no timetables'; END $$ "
            "LANGUAGE plpgsql");
        sql("CREATE TRIGGER users_refuse BEFORE UPDATE OF timetable ON users FOR EACH ROW EXECUTE FUNCTION "
            "refuse_timetable()");
    }
    void change_slot(s32 hour) {
        ELF_TIMETABLE_ACTIVITY& slot = player->timetable.slots[static_cast<std::size_t>(hour)];
        slot = slot == ELF_TIMETABLE_ACTIVITY::WORK ? ELF_TIMETABLE_ACTIVITY::SLEEP : ELF_TIMETABLE_ACTIVITY::WORK;
    }
};

TEST_F(PlayerTimetablePersistenceTest, AStoreLandsInTheAccountRow) {
    change_slot(2);
    EXPECT_TRUE(persist_player_timetable(*player));
    EXPECT_EQ(stored(), player->timetable);
    EXPECT_TRUE(persistence_state().timetable_retries.empty());
}

TEST_F(PlayerTimetablePersistenceTest, ARefusedStoreIsRetriedOnceWithTheNewestTimetable) {
    refuse_timetable_writes();
    change_slot(2);
    EXPECT_FALSE(persist_player_timetable(*player));
    EXPECT_FALSE(persist_player_timetable(*player));
    EXPECT_EQ(persistence_state().timetable_retries.values(), std::vector<player_id>{seeded_player});

    flush_player_timetable_persistence_retries();  // still refused: queued again
    EXPECT_EQ(persistence_state().timetable_retries.values(), std::vector<player_id>{seeded_player});

    sql("DROP TRIGGER users_refuse ON users");
    change_slot(5);
    flush_player_timetable_persistence_retries();
    EXPECT_EQ(stored(), player->timetable);
    EXPECT_TRUE(persistence_state().timetable_retries.empty());
}

TEST_F(PlayerTimetablePersistenceTest, RetriesThatCannotLandAreDroppedAndAResetForgetsTheRest) {
    player->timetable.schema_version = 0;  // never storable
    EXPECT_FALSE(persist_player_timetable(*player));
    EXPECT_TRUE(persistence_state().timetable_retries.empty());
    queue_player_timetable_persistence_retry(player_id{99});  // no such player
    queue_player_timetable_persistence_retry(seeded_player);
    flush_player_timetable_persistence_retries();
    EXPECT_TRUE(persistence_state().timetable_retries.empty());
    EXPECT_EQ(stored(), default_player_timetable());

    queue_player_timetable_persistence_retry(seeded_player);
    reset_player_timetable_persistence_retries();
    EXPECT_TRUE(persistence_state().timetable_retries.empty());
}

}  // namespace
