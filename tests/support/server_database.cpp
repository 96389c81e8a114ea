#include "support/server_database.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <memory>

namespace {

struct PgConnClose {
    void operator()(PGconn* connection) const { PQfinish(connection); }
};
struct PgResultClear {
    void operator()(PGresult* result) const { PQclear(result); }
};

}  // namespace

std::vector<std::string> sql_rows(const std::string& url, const std::string& statement) {
    std::unique_ptr<PGconn, PgConnClose> connection(PQconnectdb(url.c_str()));
    EXPECT_EQ(PQstatus(connection.get()), CONNECTION_OK) << PQerrorMessage(connection.get());
    std::unique_ptr<PGresult, PgResultClear> result(PQexec(connection.get(), statement.c_str()));
    const ExecStatusType status = PQresultStatus(result.get());
    EXPECT_TRUE(status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK)
        << statement << ": " << PQresultErrorMessage(result.get());
    std::vector<std::string> rows;
    if (status != PGRES_TUPLES_OK) return rows;
    for (int row = 0; row < PQntuples(result.get()); ++row) {
        std::string line;
        for (int column = 0; column < PQnfields(result.get()); ++column) {
            if (column > 0) line += '|';
            line += PQgetvalue(result.get(), row, column);
        }
        rows.push_back(std::move(line));
    }
    return rows;
}

void sql_run(const std::string& url, const std::string& statement) {
    sql_rows(url, statement);
}

std::string sql_cell(const std::string& url, const std::string& statement) {
    const std::vector<std::string> rows = sql_rows(url, statement);
    return rows.empty() ? "" : rows.front();
}

s64 sql_number(const std::string& url, const std::string& statement) {
    const std::string cell = sql_cell(url, statement);
    return cell.empty() ? 0 : std::stoll(cell);
}

std::string sql_lines(const std::vector<std::string>& rows) {
    std::string out;
    for (const std::string& row : rows) out += row + "\n";
    return out;
}

std::string sql_kind_id(std::string_view table, std::string_view name) {
    return "(SELECT id FROM " + std::string(table) + " WHERE name = '" + std::string(name) + "')";
}
