#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "engine/packet/packet.h"
#include "engine/packet/protocol.h"
#include "support/server_database.h"
#include "support/server_process.h"
#include "support/test_client.h"
#include "support/test_database.h"

namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The first heartbeat comes once more than a second of frames has run, so the world clock has moved.
bool wait_for_heartbeat(TestServer& server) {
    return wait_for_stdout(server.process, "[Info] heartbeat frame=", 30);
}

const std::string stopped_line = "[Info] [Database] Shutdown: database disconnected after persistence drain.\n";
const std::string flushing_line = "[Info] Shutdown: flushing dirty persistent state.\n";

}  // namespace

// Ctrl+C and a supervisor's stop both end the loop after the frame in progress; the server stores
// what it holds and exits 0, and starts again on the same database with its clock where it was.
TEST(ServerLifecycle, SignalsStopARunningServerCleanly) {
    const struct {
        int signal_number;
        std::string line;
    } cases[] = {
        {SIGINT, "[Info] Server main loop stopping after Windows console control event 0.\n"},
        {SIGTERM, "[Info] Server main loop stopping after Windows console control event 6.\n"},
    };
    for (const auto& c : cases) {
        TestServer server;
        ASSERT_TRUE(start_test_server(server));
        ASSERT_TRUE(wait_for_server_ready(server)) << server_output(server);
        ASSERT_TRUE(wait_for_heartbeat(server)) << server_output(server);
        ASSERT_TRUE(contains(server.process.out, "Listening for clients on UDP port " + std::to_string(server.port)));
        EXPECT_EQ(stop_test_server(server, c.signal_number), 0) << server_output(server);
        const std::string& out = server.process.out;
        EXPECT_TRUE(contains(out, c.line)) << out;
        EXPECT_LT(out.find(c.line), out.find(flushing_line)) << out;
        EXPECT_LT(out.find(flushing_line), out.find(stopped_line)) << out;
        EXPECT_TRUE(contains(out, "db pipeline shutdown drain complete")) << out;
        EXPECT_EQ(server.process.err.find("[Error]"), std::string::npos) << server.process.err;
        // The clock it stored has run on from the seeded 06:00 of day 1.
        EXPECT_GT(std::stod(sql_cell(server.database_url, "SELECT elapsed_game_seconds FROM world_clock WHERE id = 1")),
                  21600.0);
    }
}

// A start-up that fails runs the whole shutdown sequence, writes nothing to the database and exits 1,
// so a supervisor restarts it.
TEST(ServerLifecycle, FailedStartUpsExitOneAfterTheShutdownSequence) {
    {
        TestServer server;
        ASSERT_TRUE(start_test_server(server, {}, "host=127.0.0.1 port=1 dbname=none connect_timeout=2"));
        EXPECT_EQ(wait_for_exit(server.process, 30), 1) << server_output(server);
        EXPECT_TRUE(contains(server.process.err, "[Error] [Database] Connection to database failed: "));
        EXPECT_FALSE(contains(server.process.out, "Applied migration"));
        EXPECT_FALSE(contains(server.process.out, flushing_line));
        EXPECT_FALSE(contains(server.process.out, "Server main loop stopping"));
        EXPECT_TRUE(contains(server.process.out, stopped_line)) << server.process.out;
    }
    {
        // A table in the way of the first migration.
        TestServer server;
        std::string url = fresh_test_database_url();
        sql_run(url, "CREATE TABLE users (unrelated integer)");
        ASSERT_TRUE(start_test_server(server, {}, url));
        EXPECT_EQ(wait_for_exit(server.process, 30), 1) << server_output(server);
        EXPECT_TRUE(contains(server.process.err, "[Error] [Database] Database migration failed: "))
            << server.process.err;
        EXPECT_TRUE(contains(server.process.err, ". Shutting down.\n"));
        EXPECT_TRUE(contains(server.process.out, stopped_line)) << server.process.out;
        EXPECT_EQ(sql_cell(url, "SELECT count(*) FROM pg_tables WHERE tablename = 'schema_migrations'"), "1");
        EXPECT_EQ(sql_cell(url, "SELECT count(*) FROM schema_migrations"), "0");
    }
    {
        // A load that fails after the migrations: the clock in memory is the default one, and the
        // stored clock must stay as it was.
        TestServer first;
        ASSERT_TRUE(start_test_server(first));
        ASSERT_TRUE(wait_for_server_ready(first)) << server_output(first);
        ASSERT_EQ(stop_test_server(first, SIGINT), 0);
        sql_run(first.database_url, "UPDATE world_clock SET elapsed_game_seconds = 123456 WHERE id = 1");
        sql_run(first.database_url, "ALTER TABLE users RENAME TO users_gone");

        TestServer second;
        ASSERT_TRUE(start_test_server(second, {}, first.database_url));
        EXPECT_EQ(wait_for_exit(second.process, 30), 1) << server_output(second);
        EXPECT_FALSE(contains(second.process.out, flushing_line)) << second.process.out;
        EXPECT_TRUE(contains(second.process.out, stopped_line));
        EXPECT_EQ(sql_cell(first.database_url, "SELECT elapsed_game_seconds FROM world_clock WHERE id = 1"), "123456");
    }
}

// Without its main connection the server would save nothing from then on: it says so once, stops
// and exits 1.
TEST(ServerLifecycle, LosingTheDatabaseStopsTheServerWithOne) {
    TestServer server;
    ASSERT_TRUE(start_test_server(server));
    ASSERT_TRUE(wait_for_server_ready(server)) << server_output(server);
    sql_run(server.database_url,
            "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() AND pid <> "
            "pg_backend_pid()");
    EXPECT_EQ(wait_for_exit(server.process, 30), 1) << server_output(server);
    const std::string lost = "[Error] [Database] The main database connection was lost. Shutting down.\n";
    const std::string& err = server.process.err;
    EXPECT_EQ(err.find(lost), err.rfind(lost)) << err;
    EXPECT_TRUE(contains(err, lost)) << err;
    EXPECT_TRUE(contains(server.process.out, stopped_line));
}

// The stop writes what was rolled back once more: a write refused once is stored by the retry and
// the stop is clean; one refused every time is reported and the process exits 1.
TEST(ServerLifecycle, TheStopRetriesARolledBackBatchOnceAndReportsWhatStaysUnstored) {
    const struct {
        int refusals;
        int exit_code;
    } cases[] = {{1, 0}, {1000, 1}};
    for (const auto& c : cases) {
        TestServer server;
        ASSERT_TRUE(start_test_server(server));
        ASSERT_TRUE(wait_for_server_ready(server)) << server_output(server);
        ASSERT_TRUE(wait_for_heartbeat(server)) << server_output(server);
        // A sequence is not rolled back with the refused batch, so it counts the refusals.
        sql_run(server.database_url, "CREATE SEQUENCE clock_refusals");
        sql_run(
            server.database_url,
            "CREATE FUNCTION refuse_clock() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF nextval('clock_refusals') "
            "<= " +
                std::to_string(c.refusals) + " THEN RAISE EXCEPTION 'clock refused'; END IF; RETURN NEW; END $$");
        sql_run(server.database_url,
                "CREATE TRIGGER refuse_clock BEFORE INSERT OR UPDATE ON world_clock FOR EACH ROW EXECUTE FUNCTION "
                "refuse_clock()");
        EXPECT_EQ(stop_test_server(server, SIGTERM), c.exit_code) << server_output(server);
        const bool reported = contains(server.process.err, "Shutdown: some persistent state could not be stored.");
        EXPECT_EQ(reported, c.exit_code == 1) << server.process.err;
        EXPECT_TRUE(contains(server.process.out, stopped_line));
        const std::string stored =
            sql_cell(server.database_url, "SELECT elapsed_game_seconds FROM world_clock WHERE id = 1");
        EXPECT_EQ(std::stod(stored) > 21600.0, c.exit_code == 0) << stored;
    }
}

// A world reset that fails half-way leaves a world that is neither the old one nor a new one: the
// server stops with code 1 and writes nothing of it.
TEST(ServerLifecycle, AWorldResetThatFailsHalfWayStopsTheServerWithOne) {
    TestServer server;
    ASSERT_TRUE(start_test_server(server));
    ASSERT_TRUE(wait_for_server_ready(server)) << server_output(server);
    // The schema is dropped, then cannot be made again.
    sql_run(server.database_url, "CREATE SCHEMA guard");
    sql_run(server.database_url,
            "CREATE FUNCTION guard.refuse() RETURNS event_trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION "
            "'schema refused'; END $$");
    sql_run(server.database_url,
            "CREATE EVENT TRIGGER refuse_schema ON ddl_command_start WHEN TAG IN ('CREATE SCHEMA') EXECUTE FUNCTION "
            "guard.refuse()");

    TestClient client;
    ASSERT_TRUE(client.connect(server.port));
    Packet login;
    packet_write(login, PACKET_TYPE::LOGIN_REQUEST);
    packet_write(login, std::string_view("alice"));
    ASSERT_TRUE(client.send(login));
    ASSERT_TRUE(client.wait_for(message_of_type(to_underlying(PACKET_TYPE::LOGIN_REPLY))));
    Packet clear;
    packet_write(clear, PACKET_TYPE::RPC);
    packet_write(clear, u16{7});  // DEBUG_CLEAR_WORLD
    ASSERT_TRUE(client.send(clear));

    EXPECT_EQ(wait_for_exit(server.process, 60), 1) << server_output(server);
    EXPECT_TRUE(contains(server.process.err, "[Error] [Database] db_exec_ddl failed: ERROR:  schema refused"))
        << server.process.err;
    EXPECT_TRUE(contains(server.process.err, "\nSQL: CREATE SCHEMA public\n")) << server.process.err;
    EXPECT_FALSE(contains(server.process.out, flushing_line));
    EXPECT_TRUE(contains(server.process.out, stopped_line));
}
