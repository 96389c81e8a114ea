// Connecting, the blocking write path, parameters and result cells, against a real server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "support/database_fixture.h"
#include "support/log_capture.h"
#include "support/test_database.h"
#include "targets/server/database/db_params.h"
#include "targets/server/database/db_statement.h"

namespace {

bool no_line_contains(const LogCapture& capture, std::string_view text) {
    std::vector<std::string> lines = capture.lines();
    return std::none_of(lines.begin(), lines.end(),
                        [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

TEST(DbConnect, FailuresLeaveTheRecordDisconnectedAndNeverShowThePassword) {
    struct Case {
        const char* url;
        const char* error_start;
    };
    const Case cases[] = {
        {"postgresql://korbu:hunter2@/db?host=/nonexistent-socket-dir&port=1", "Connection to database failed: "},
        // libpq would quote the malformed part, password and all.
        {"postgresql://korbu:hunter2@[::1/db", "Connection to database failed: the database URL is malformed"},
        {"host=/tmp password=hunter2 port=", "Connection to database failed: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Db_Connection connection;
        LogCapture capture;
        Db_Status status = db_connect(connection, c.url);
        EXPECT_FALSE(status.ok);
        EXPECT_EQ(status.error.rfind(c.error_start, 0), 0u) << status.error;
        EXPECT_EQ(status.error.find("hunter2"), std::string::npos) << status.error;
        EXPECT_TRUE(no_line_contains(capture, "hunter2"));
        EXPECT_FALSE(connection.conn);
    }
}

TEST(DbConnect, DisconnectingANeverConnectedRecordClearsItAndKeepsTheBatchCounter) {
    Db_Connection connection;
    connection.next_batch = 7;
    connection.unsynced = 3;
    connection.owner_thread_set = true;
    db_disconnect(connection);
    EXPECT_FALSE(connection.conn);
    EXPECT_EQ(connection.unsynced, 0);
    EXPECT_FALSE(connection.owner_thread_set);
    EXPECT_EQ(connection.next_batch, 7u);
}

TEST(DbParams, IntegersGoBinaryBigEndianAndFloatsAsShortDecimals) {
    Db_Params params;
    params.add_s64(1);
    params.add_s64(-2);
    params.add_null_int();
    ASSERT_EQ(params.count(), 3);
    EXPECT_EQ(params.types()[0], 20u);
    EXPECT_EQ(params.lengths()[0], 8);
    EXPECT_EQ(params.formats()[0], 1);
    EXPECT_EQ(std::string(params.values()[0], 8), std::string("\0\0\0\0\0\0\0\1", 8));
    EXPECT_EQ(std::string(params.values()[1], 8), std::string("\xff\xff\xff\xff\xff\xff\xff\xfe", 8));
    EXPECT_EQ(params.values()[2], nullptr);
    EXPECT_EQ(params.lengths()[2], 0);

    const std::pair<f64, const char*> floats[] = {
        {21600.0, "21600"},
        {0.25, "0.25"},
        {-1.5, "-1.5"},
        {1e-7, "0"},
        {0.1234567, "0.123457"},
        {std::nan(""), "NaN"},
        {-std::numeric_limits<f64>::infinity(), "-Infinity"},
    };
    for (auto [value, text] : floats) EXPECT_EQ(db_float_text(value), text) << value;
}

struct BlockingTest : DatabaseFixture {};

TEST_F(BlockingTest, WorkerConnectionsOpenTogetherOrNotAtAll) {
    ASSERT_TRUE(db_connect_workers(test_database_url()).ok);
    for (const Db_Connection& worker : db_worker_connections()) EXPECT_TRUE(worker.conn);
    EXPECT_FALSE(db_connect_workers("postgresql:///none?host=/nonexistent-socket-dir").ok);
    for (const Db_Connection& worker : db_worker_connections()) EXPECT_FALSE(worker.conn);
    db_disconnect_workers();
}

TEST_F(BlockingTest, WritesRunBlockingOutsideThePipelineAndCheckTheirStatus) {
    sql("CREATE TABLE notes(id int8 PRIMARY KEY, v text)");
    Db_Params params;
    params.add_u64(5);
    params.add_text("it's \"quoted\"; DROP TABLE notes; --");
    Db_Status written =
        db_send_or_exec_params(db, "INSERT INTO notes(id, v) VALUES ($1, $2)", params, "insert", "notes", 5);
    ASSERT_TRUE(written.ok) << written.error;
    EXPECT_EQ(value("SELECT v FROM notes WHERE id = 5"), "it's \"quoted\"; DROP TABLE notes; --");

    // A statement that returns rows where none were expected fails with the (empty) server message.
    Db_Params none;
    Db_Status wrong = db_send_or_exec_params(db, "SELECT 1", none, "read", "notes", 0);
    EXPECT_FALSE(wrong.ok);
    EXPECT_EQ(wrong.error, "read.notes failed: ");
    Db_Status refused =
        db_send_or_exec_params(db, "INSERT INTO notes(id, v) VALUES ($1, $2)", params, "insert", "notes", 5);
    EXPECT_EQ(refused.error.rfind("insert.notes failed: ERROR:  duplicate key", 0), 0u) << refused.error;
}

TEST_F(BlockingTest, BinaryCellsDecodeByTheirWidthAndRefuseNulls) {
    Db_Params none;
    Db_Result result(db_exec_params(db,
                                    "SELECT (-5)::int2, 70000::int4, (-9000000000)::int8, 1.5::float4, 0.1::float8, "
                                    "true, NULL::int8, ''::text, NULL::text",
                                    none, db_binary_results));
    ASSERT_TRUE(db_result_ok(result.get(), PGRES_TUPLES_OK, "read", "cells").ok);
    const PGresult* r = result.get();
    EXPECT_EQ(db_binary_integer(r, 0, 0), -5);
    EXPECT_EQ(db_binary_integer(r, 0, 1), 70000);
    EXPECT_EQ(db_binary_integer(r, 0, 2), -9000000000);
    EXPECT_EQ(db_binary_float(r, 0, 3), 1.5);
    EXPECT_EQ(db_binary_float(r, 0, 4), 0.1);
    EXPECT_EQ(db_binary_bool(r, 0, 5), true);
    EXPECT_EQ(db_binary_integer(r, 0, 6), std::nullopt);
    EXPECT_EQ(db_binary_integer(r, 0, 5), std::nullopt);  // a bool is no integer
    EXPECT_EQ(db_binary_integer(r, 1, 0), std::nullopt);  // no such row
    EXPECT_EQ(db_text_value(r, 0, 7), "");
    EXPECT_EQ(db_text_value(r, 0, 8), "");
    EXPECT_TRUE(db_is_null(r, 0, 8));
    EXPECT_FALSE(db_is_null(r, 0, 7));
}

}  // namespace
