#include "support/database_fixture.h"

#include <libpq-fe.h>

#include "support/test_database.h"
#include "targets/server/adapters/persistence/persistence_state.h"
#include "targets/server/database/db_result.h"

namespace {

void run_admin(PGconn* admin, std::string_view statement) {
    Db_Result result(PQexec(admin, std::string(statement).c_str()));
    ExecStatusType status = PQresultStatus(result.get());
    ASSERT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        << statement << ": " << PQresultErrorMessage(result.get());
}

}  // namespace

Db_Pg_Conn test_admin_connection() {
    Db_Pg_Conn connection(PQconnectdb(test_database_url().c_str()));
    EXPECT_EQ(PQstatus(connection.get()), CONNECTION_OK) << PQerrorMessage(connection.get());
    return connection;
}

std::string fresh_test_schema() {
    Db_Pg_Conn admin = test_admin_connection();
    // Quiet: dropping a schema with many tables writes a notice per object.
    run_admin(admin.get(), "SET client_min_messages = warning");
    run_admin(admin.get(), "DROP SCHEMA IF EXISTS public CASCADE");
    run_admin(admin.get(), "CREATE SCHEMA public");
    run_admin(admin.get(), "GRANT ALL ON SCHEMA public TO public");
    return test_database_url();
}

void DatabaseFixture::SetUp() {
    std::string url = fresh_test_schema();
    admin = test_admin_connection();
    reset_persistence_state();
    db_disconnect(db);
    Db_Status connected = db_connect(db, url);
    ASSERT_TRUE(connected.ok) << connected.error;
}

void DatabaseFixture::TearDown() {
    db_disconnect(db);
    reset_persistence_state();
    admin.reset();
}

void DatabaseFixture::sql(std::string_view statement) {
    run_admin(admin.get(), statement);
}

std::vector<DbRow> DatabaseFixture::rows(std::string_view query) {
    Db_Result result(PQexec(admin.get(), std::string(query).c_str()));
    std::vector<DbRow> rows;
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
        ADD_FAILURE() << query << ": " << PQresultErrorMessage(result.get());
        return rows;
    }
    for (int row = 0; row < PQntuples(result.get()); ++row) {
        DbRow cells;
        for (int column = 0; column < PQnfields(result.get()); ++column) {
            if (PQgetisnull(result.get(), row, column)) {
                cells.emplace_back(std::nullopt);
            } else {
                cells.emplace_back(std::string(PQgetvalue(result.get(), row, column)));
            }
        }
        rows.push_back(std::move(cells));
    }
    return rows;
}

std::string DatabaseFixture::value(std::string_view query) {
    std::vector<DbRow> found = rows(query);
    if (found.empty() || found[0].empty() || !found[0][0]) return {};
    return *found[0][0];
}
