// A database for one test: the public schema of this program's test database dropped and created
// again, the main Db_Connection connected to it (blocking mode) and the persistence state emptied;
// afterwards the connection is closed and reset, so tests never see one another's rows or batches.
// An admin connection of the test's own runs set-up statements and checks rows behind the
// server's back. Test thread only.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "targets/server/database/db_connection.h"
#include "targets/server/database/db_result.h"

using DbRow = std::vector<std::optional<std::string>>;  // text cells, none for NULL

struct DatabaseFixture : ::testing::Test {
    Db_Connection& db = db_main_connection();
    Db_Pg_Conn admin;

    void SetUp() override;
    void TearDown() override;

    // Runs a statement on the admin connection; the test fails unless it succeeds.
    void sql(std::string_view statement);
    // The rows of a query on the admin connection, as text.
    std::vector<DbRow> rows(std::string_view query);
    // The first cell of the first row; empty when there is none or it is NULL.
    std::string value(std::string_view query);
};

// The same without the fixture (a helper thread's test, several connections): drops and creates
// public again in the test database and returns its URL.
std::string fresh_test_schema();
// A blocking connection of its own to the test database (asserts it connected).
Db_Pg_Conn test_admin_connection();
