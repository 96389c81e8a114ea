#include "support/database_stall.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "support/server_database.h"

namespace {

constexpr std::string_view others_connected =
    "FROM pg_stat_activity WHERE datname = current_database() AND pid <> pg_backend_pid() AND backend_type = "
    "'client backend'";
constexpr std::string_view refusal_trigger = "refused_for_a_while";

void expect_command_ok(PGconn* connection, const std::string& statement) {
    std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(connection, statement.c_str()), &PQclear);
    EXPECT_EQ(PQresultStatus(result.get()), PGRES_COMMAND_OK) << statement << ": " << PQerrorMessage(connection);
}

}  // namespace

std::vector<pid_t> server_backends(const std::string& url) {
    std::vector<pid_t> pids;
    for (const std::string& row : sql_rows(url, "SELECT pid " + std::string(others_connected))) {
        pids.push_back(static_cast<pid_t>(std::stol(row)));
    }
    return pids;
}

bool wait_for_server_backends_gone(const std::string& url, f64 timeout_s) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<f64>(timeout_s);
    const std::string count = "SELECT count(*) " + std::string(others_connected);
    while (sql_number(url, count) > 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

StalledDatabase::StalledDatabase(const std::string& url, DatabaseStall how, std::string_view table)
    : url_(url), how_(how), table_(table) {
    switch (how_) {
        case DatabaseStall::STOPPED:
            for (const pid_t pid : server_backends(url_)) {
                if (::kill(pid, SIGSTOP) == 0) stopped_.push_back(pid);
            }
            break;
        case DatabaseStall::LOCKED:
            locker_.reset(PQconnectdb(url_.c_str()));
            EXPECT_EQ(PQstatus(locker_.get()), CONNECTION_OK) << PQerrorMessage(locker_.get());
            expect_command_ok(locker_.get(), "BEGIN");
            // EXCLUSIVE holds back every write of the table and no read: the generation workers'
            // reads of stored rows go on.
            expect_command_ok(locker_.get(), "LOCK TABLE " + table_ + " IN EXCLUSIVE MODE");
            break;
        case DatabaseStall::REFUSING:
            sql_run(url_, "CREATE OR REPLACE FUNCTION " + std::string(refusal_trigger) +
                              "() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION '% refused for a "
                              "while', TG_TABLE_NAME; END $$");
            sql_run(url_, "CREATE TRIGGER " + std::string(refusal_trigger) + " BEFORE INSERT OR UPDATE OR DELETE ON " +
                              table_ + " FOR EACH ROW EXECUTE FUNCTION " + std::string(refusal_trigger) + "()");
            break;
    }
}

void StalledDatabase::end() {
    if (ended_) return;
    ended_ = true;
    switch (how_) {
        case DatabaseStall::STOPPED:
            for (const pid_t pid : stopped_) ::kill(pid, SIGCONT);
            break;
        case DatabaseStall::LOCKED:
            expect_command_ok(locker_.get(), "ROLLBACK");
            locker_.reset();
            break;
        case DatabaseStall::REFUSING:
            sql_run(url_, "DROP TRIGGER IF EXISTS " + std::string(refusal_trigger) + " ON " + table_);
            break;
    }
}
