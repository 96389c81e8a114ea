#include "support/game_tables_fixture.h"

#include "targets/server/database/db_migrations.h"
#include "targets/server/database/db_pipeline.h"
#include "targets/server/database/db_startup_caches.h"
#include "targets/server/database/db_type_registry.h"

void GameTablesFixture::SetUp() {
    DatabaseFixture::SetUp();
    db_reset_runtime_caches(db);
    Db_Status migrated = run_migrations(db);
    ASSERT_TRUE(migrated.ok) << migrated.error;
    for (auto seed : {db_seed_item_types, db_seed_block_types}) {
        Db_Status seeded = seed(db);
        ASSERT_TRUE(seeded.ok) << seeded.error;
    }
}

void GameTablesFixture::TearDown() {
    db_reset_runtime_caches(db);
    DatabaseFixture::TearDown();
}

void GameTablesFixture::add_user(u64 id) {
    std::string n = std::to_string(id);
    sql("INSERT INTO subscriptions VALUES (" + n + ", '', '', 'active')");
    sql("INSERT INTO users(id, username, password, firstname, lastname, email, subscription_id) VALUES (" + n +
        ", 'user" + n + "', '', '', '', 'user" + n + "@example.invalid', " + n + ")");
}

void GameTablesFixture::add_block(u64 id) {
    sql("INSERT INTO blocks(id, block_type, owner_id, x, y, health, state, build_progress) VALUES (" +
        std::to_string(id) + ", (SELECT id FROM block_types WHERE name = 'Exchange'), 0, 0, 0, 100, 0, 0)");
}

void GameTablesFixture::refuse_rows(const std::string& table, const std::string& condition) {
    sql("CREATE OR REPLACE FUNCTION refuse_" + table + "() RETURNS trigger AS $$ BEGIN IF " + condition +
        " THEN RAISE EXCEPTION 'refused by test'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql");
    sql("CREATE TRIGGER refuse_" + table + " BEFORE INSERT OR UPDATE ON " + table +
        " FOR EACH ROW EXECUTE FUNCTION refuse_" + table + "()");
}

void GameTablesFixture::begin_flush() {
    ASSERT_TRUE(db_async_start(db));
    // What the last flush had rolled back is written again behind the last batch that committed:
    // every batch has been answered by the drain that ended it.
    db_async_begin_rewrite(db);
    open_flush.emplace(db);
}

bool GameTablesFixture::end_flush() {
    open_flush.reset();
    EXPECT_TRUE(db_async_sync_frame(db));
    bool drained = db_async_drain(db);
    return drained && !db.last_batch_rolled_back;
}
