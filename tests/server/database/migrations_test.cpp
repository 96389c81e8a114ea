// The migrations against a real server: an empty database gets the whole schema with its seed rows
// and a second run applies nothing; gaps are filled; a failing migration leaves nothing of itself
// and stops the run; and the schema refuses what its keys, checks and references forbid.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/database_fixture.h"
#include "support/log_capture.h"
#include "targets/server/database/db_migrations.h"

namespace {

s64 count_lines(const LogCapture& capture, std::string_view text) {
    std::vector<std::string> lines = capture.lines();
    return std::ranges::count_if(lines, [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

struct MigrationsTest : DatabaseFixture {
    std::string count(std::string_view query) { return value(query); }
    std::string public_tables() {
        return count(
            "SELECT count(*) FROM information_schema.tables WHERE table_schema = 'public' AND table_name <> "
            "'schema_migrations'");
    }
    // True when the admin connection's statement fails.
    bool refused(std::string_view statement) {
        Db_Result result(PQexec(admin.get(), std::string(statement).c_str()));
        return PQresultStatus(result.get()) != PGRES_COMMAND_OK;
    }
};

TEST_F(MigrationsTest, EmptyDatabaseGetsTheWholeSchemaAndASecondRunAppliesNothing) {
    ASSERT_EQ(db_carried_migrations().size(), 12u);
    {
        LogCapture capture;
        Db_Status status = run_migrations(db);
        ASSERT_TRUE(status.ok) << status.error;
        EXPECT_EQ(count_lines(capture, "[Info] [Database] Applied migration "), 12);
        EXPECT_EQ(count_lines(capture, "[Database] Database migrations: applied 12 (schema now at version 12)."), 1);
    }
    EXPECT_EQ(public_tables(), "28");
    EXPECT_EQ(count("SELECT string_agg(version::text, ',' ORDER BY version) FROM schema_migrations"),
              "1,2,3,4,5,6,7,8,9,10,11,12");
    EXPECT_EQ(count("SELECT string_agg(id || ':' || username || ':' || colour, ',' ORDER BY id) FROM users"),
              "0:gaia:-1,1:dev_admin:-1");
    EXPECT_EQ(count("SELECT string_agg(id::text, ',' ORDER BY id) FROM subscriptions"), "0,1");
    EXPECT_EQ(count("SELECT elapsed_game_seconds FROM world_clock WHERE id = 1"), "21600");
    // Seed accounts never carry a deliverable address.
    EXPECT_EQ(count("SELECT count(*) FROM users WHERE email NOT LIKE '%.invalid'"), "0");
    EXPECT_EQ(count("SELECT condeferred::text FROM pg_constraint WHERE conname = 'tasks_parent_id_fkey'"), "true");
    // The start reads a book's newest fills and the open day's by these.
    EXPECT_EQ(count("SELECT string_agg(indexname, ',' ORDER BY indexname) FROM pg_indexes WHERE tablename = "
                    "'transactions' AND indexname <> 'transactions_pkey'"),
              "transactions_book_id,transactions_game_created");

    LogCapture capture;
    ASSERT_TRUE(run_migrations(db).ok);
    EXPECT_EQ(count_lines(capture, "Applied migration"), 0);
    EXPECT_EQ(count_lines(capture, "[Info] [Database] Database schema up to date (version 12)."), 1);
    EXPECT_EQ(count("SELECT count(*) FROM schema_migrations"), "12");
}

TEST_F(MigrationsTest, GapsBelowTheHighestVersionAreFilledAndUnknownVersionsAreKept) {
    std::vector<Db_Migration> first_four(db_carried_migrations().begin(), db_carried_migrations().begin() + 4);
    ASSERT_TRUE(run_migrations(db, first_four).ok);
    sql("INSERT INTO schema_migrations(version) VALUES (6), (12)");

    LogCapture capture;
    ASSERT_TRUE(run_migrations(db).ok);
    EXPECT_EQ(count_lines(capture, "Applied migration 6."), 0);
    EXPECT_EQ(count_lines(capture, "Applied migration 5."), 1);
    EXPECT_EQ(count_lines(capture, "Database migrations: applied 6 (schema now at version 12)."), 1);
    EXPECT_EQ(public_tables(), "28");
    EXPECT_EQ(count("SELECT count(*) FROM schema_migrations"), "12");
}

TEST_F(MigrationsTest, AFailingMigrationLeavesNothingOfItselfAndStopsTheRun) {
    std::vector<Db_Migration> migrations(db_carried_migrations().begin(), db_carried_migrations().end());
    ASSERT_TRUE(run_migrations(db, std::span(migrations).first(2)).ok);
    // Creates its table, then fails: the table must not survive.
    migrations[2].sql = "CREATE TABLE IF NOT EXISTS chunk_claims (x int8);\nSELECT no_such_function();";

    LogCapture capture;
    Db_Status status = run_migrations(db, migrations);
    ASSERT_FALSE(status.ok);
    EXPECT_EQ(status.error.rfind("migration 3 failed: migrate.v3 failed: ERROR:  function no_such_function", 0), 0u)
        << status.error;
    EXPECT_EQ(count_lines(capture, "[Error] [Database] migration 3 failed: "), 1);
    EXPECT_EQ(count("SELECT string_agg(version::text, ',' ORDER BY version) FROM schema_migrations"), "1,2");
    EXPECT_EQ(count("SELECT count(*) FROM information_schema.tables WHERE table_name = 'chunk_claims'"), "0");
    EXPECT_EQ(count("SELECT count(*) FROM information_schema.columns WHERE column_name = 'camera_x'"), "0");

    // The connection is usable again, and the next run resumes at the failed migration.
    ASSERT_TRUE(run_migrations(db).ok);
    EXPECT_EQ(public_tables(), "28");
}

TEST_F(MigrationsTest, BlankMigrationsAreNeitherRunNorRecorded) {
    std::vector<Db_Migration> migrations = {{1, " \n\t\r\n"}, {2, "CREATE TABLE t2 (id int8);"}};
    ASSERT_TRUE(run_migrations(db, migrations).ok);
    EXPECT_EQ(count("SELECT string_agg(version::text, ',') FROM schema_migrations"), "2");
}

TEST_F(MigrationsTest, TheSchemaRefusesWhatItsKeysChecksAndReferencesForbid) {
    ASSERT_TRUE(run_migrations(db).ok);
    sql("INSERT INTO item_types(name) VALUES ('Log')");
    sql("INSERT INTO block_types(name) VALUES ('Exchange')");
    sql("INSERT INTO entity_types(name) VALUES ('Elf')");
    sql("INSERT INTO task_types(name) VALUES ('WalkTask')");
    sql("INSERT INTO blocks(id, block_type, owner_id, x, y, health, state, build_progress) "
        "SELECT 7, id, 1, 0, 0, 100, 0, 0 FROM block_types");
    sql("INSERT INTO entities(id, entity_type, owner_id, x, y, health) SELECT 9, id, 1, 0, 0, 100 FROM entity_types");
    sql("INSERT INTO player_contracts(id, liege_id, vassal_id, proposed_by, status) VALUES (1, 0, 1, 0, 2)");
    sql("INSERT INTO chunk_claims(x, y, owner_id, spiral_index) VALUES (3, 4, 1, 0)");
    sql("INSERT INTO daily_economy VALUES (1, 0, 0, 0, 0, 0, 0, 0, true, false, 0, 0, true)");

    struct Case {
        const char* statement;
        bool refused;
    };
    const Case cases[] = {
        {"INSERT INTO world_clock VALUES (2, 0)", true},
        {"INSERT INTO economy_state VALUES (2, 0, 1, 0, 1, false)", true},
        {"INSERT INTO users(id, username, password, firstname, lastname, email, subscription_id) "
         "VALUES (5, 'abcdefghijklmnopqrstu', '', '', '', '', 1)",
         true},  // 21 characters
        {"INSERT INTO player_contracts(id, liege_id, vassal_id, proposed_by, status) VALUES (2, 0, 1, 0, 2)", true},
        {"INSERT INTO player_contracts(id, liege_id, vassal_id, proposed_by, status) VALUES (3, 0, 1, 0, 1)", false},
        {"INSERT INTO player_contracts(id, liege_id, vassal_id, proposed_by, status) VALUES (4, 1, 1, 1, 1)", true},
        {"INSERT INTO chunk_claims(x, y, owner_id, spiral_index) VALUES (5, 5, 1, 1)", true},  // same owner
        {"INSERT INTO chunk_claims(x, y, owner_id, spiral_index) VALUES (5, 5, 0, 0)", true},  // same spiral index
        {"INSERT INTO bid_orders(id, owner_id, exchange_id, item_type, price, volume) "
         "SELECT 1, 1, 8, id, 1, 1 FROM item_types",
         true},  // no block 8
        {"INSERT INTO bid_orders(id, owner_id, exchange_id, item_type, price, volume) VALUES (1, 1, 7, 999, 1, 1)",
         true},  // no item kind 999
        {"INSERT INTO tasks(id, task_type, owner_id, assigned_elf_id, state, location_x, location_y) "
         "SELECT 1, id, 1, 10, 0, 0, 0 FROM task_types",
         true},  // no entity 10
        {"INSERT INTO economy_base_prices SELECT id, 0 FROM item_types", true},
        {"INSERT INTO daily_item_prices SELECT 1, id, -1, 0, 0, 0, 0 FROM item_types", true},
        {"INSERT INTO daily_player_wealth VALUES (2, 1, 0, 0, 0, true)", true},  // day 2 is not closed
        {"INSERT INTO daily_player_wealth VALUES (1, 1, 0, 0, 0, true)", false},
    };
    for (const Case& c : cases) EXPECT_EQ(refused(c.statement), c.refused) << c.statement;

    // Cascades and the references that clear themselves.
    sql("INSERT INTO tasks(id, task_type, owner_id, assigned_elf_id, state, location_x, location_y) "
        "SELECT 1, id, 1, 9, 0, 0, 0 FROM task_types");
    sql("INSERT INTO tasks(id, task_type, owner_id, parent_id, state, location_x, location_y) "
        "SELECT 2, id, 1, 1, 0, 0, 0 FROM task_types");
    sql("DELETE FROM entities WHERE id = 9");
    EXPECT_EQ(count("SELECT coalesce(assigned_elf_id::text, 'null') FROM tasks WHERE id = 1"), "null");
    sql("DELETE FROM tasks WHERE id = 1");
    EXPECT_EQ(count("SELECT count(*) FROM tasks"), "0");
    sql("INSERT INTO player_contract_terms(contract_id, term_index, kind) VALUES (1, 0, 1)");
    sql("DELETE FROM player_contracts WHERE id = 1");
    EXPECT_EQ(count("SELECT count(*) FROM player_contract_terms"), "0");
    sql("INSERT INTO daily_player_wealth_items SELECT 1, 1, id, 1, 1, 1, 0 FROM item_types");
    sql("DELETE FROM daily_player_wealth");
    EXPECT_EQ(count("SELECT count(*) FROM daily_player_wealth_items"), "0");
    sql("INSERT INTO stockpiles VALUES (1, 1, 0, 0, 1, 1, 0, 1)");
    sql("INSERT INTO stockpile_slots(stockpile_id, x, y, state) VALUES (1, 0, 0, 1)");
    sql("DELETE FROM stockpiles");
    EXPECT_EQ(count("SELECT count(*) FROM stockpile_slots"), "0");
    sql("INSERT INTO item_stacks(id, item_type, count, state) SELECT 1, id, 1, 0 FROM item_types");
    sql("INSERT INTO item_slots(stack_id, owner_kind, owner_key, x, y, state) VALUES (1, 1, 1, 0, 0, 4)");
    sql("DELETE FROM item_stacks");
    EXPECT_EQ(count("SELECT count(*) FROM item_slots"), "0");
    sql("INSERT INTO transactions(id, exchange_id) VALUES (1, 7)");
    EXPECT_TRUE(refused("DELETE FROM blocks WHERE id = 7"));
}

}  // namespace
