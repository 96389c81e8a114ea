#include "support/test_database.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

struct PgConnDeleter {
    void operator()(PGconn* connection) const { PQfinish(connection); }
};
struct PgResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
struct ConninfoDeleter {
    void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};

struct CreatedDatabase {
    std::string base_url;  // the cluster as KORBU_TEST_DATABASE_URL names it
    std::string name;
    std::string url;
};

std::optional<CreatedDatabase>& created_database() {
    static std::optional<CreatedDatabase> database;
    return database;
}

[[noreturn]] void fail_without_database(const std::string& reason) {
    ADD_FAILURE() << "No test database: " << reason;
    throw std::runtime_error("no test database: " + reason);
}

// A name that says which program made it and cannot clash with another program running at the same time.
std::string database_name_for_this_program() {
    std::string name = "test_";
    for (char c : std::string(program_invocation_short_name)) {
        char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        bool plain = (lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9') || lower == '_';
        name += plain ? lower : '_';
        if (name.size() >= 40) break;  // PostgreSQL cuts names at 63 bytes
    }
    return name + "_" + std::to_string(getpid());
}

std::string quote_conninfo_value(const std::string& value) {
    std::string quoted = "'";
    for (char c : value) {
        if (c == '\'' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "'";
}

// The base connection string with its database replaced, as key/value text (the base may be a URL).
std::string url_with_database(const std::string& base_url, const std::string& database) {
    char* error = nullptr;
    std::unique_ptr<PQconninfoOption, ConninfoDeleter> options(PQconninfoParse(base_url.c_str(), &error));
    if (!options) {
        std::string reason = error != nullptr ? error : "out of memory";
        PQfreemem(error);
        fail_without_database("KORBU_TEST_DATABASE_URL cannot be parsed: " + reason);
    }
    std::string url;
    for (PQconninfoOption* option = options.get(); option->keyword != nullptr; ++option) {
        std::string keyword = option->keyword;
        if (keyword == "dbname" || option->val == nullptr || option->val[0] == '\0') continue;
        url += keyword + "=" + quote_conninfo_value(option->val) + " ";
    }
    return url + "dbname=" + quote_conninfo_value(database);
}

void run_on_cluster(const std::string& base_url, const std::string& statement) {
    std::unique_ptr<PGconn, PgConnDeleter> connection(PQconnectdb(base_url.c_str()));
    if (PQstatus(connection.get()) != CONNECTION_OK) {
        fail_without_database("cannot connect to KORBU_TEST_DATABASE_URL: " +
                              std::string(PQerrorMessage(connection.get())));
    }
    std::unique_ptr<PGresult, PgResultDeleter> result(PQexec(connection.get(), statement.c_str()));
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
        fail_without_database(statement + " failed: " + PQresultErrorMessage(result.get()));
    }
}

std::vector<CreatedDatabase>& fresh_databases() {
    static std::vector<CreatedDatabase> databases;
    return databases;
}

void drop_database(const CreatedDatabase& database) {
    std::unique_ptr<PGconn, PgConnDeleter> connection(PQconnectdb(database.base_url.c_str()));
    if (PQstatus(connection.get()) != CONNECTION_OK) return;
    std::string statement = "DROP DATABASE IF EXISTS \"" + database.name + "\" WITH (FORCE)";
    std::unique_ptr<PGresult, PgResultDeleter> result(PQexec(connection.get(), statement.c_str()));
}

// Best effort at exit: a throw-away cluster goes anyway, a long-lived one should not fill up.
void drop_created_database() {
    const std::optional<CreatedDatabase>& database = created_database();
    if (database) drop_database(*database);
    for (const CreatedDatabase& fresh : fresh_databases()) drop_database(fresh);
}

const char* cluster_url() {
    const char* base = std::getenv("KORBU_TEST_DATABASE_URL");
    if (base == nullptr || base[0] == '\0') {
        fail_without_database("KORBU_TEST_DATABASE_URL is not set; scripts/test starts a cluster and sets it.");
    }
    return base;
}

CreatedDatabase create_database(const std::string& base, const std::string& name) {
    // A left-over database of an earlier program with the same process id would hold stale tables.
    run_on_cluster(base, "DROP DATABASE IF EXISTS \"" + name + "\" WITH (FORCE)");
    run_on_cluster(base, "CREATE DATABASE \"" + name + "\" TEMPLATE template0 ENCODING 'UTF8'");
    static bool drop_registered = false;
    if (!drop_registered) std::atexit(drop_created_database);
    drop_registered = true;
    return CreatedDatabase{base, name, url_with_database(base, name)};
}

}  // namespace

std::string test_database_url() {
    std::optional<CreatedDatabase>& database = created_database();
    if (database) return database->url;

    database = create_database(cluster_url(), database_name_for_this_program());
    return database->url;
}

std::string fresh_test_database_url() {
    std::vector<CreatedDatabase>& databases = fresh_databases();
    std::string name = database_name_for_this_program() + "_" + std::to_string(databases.size() + 1);
    databases.push_back(create_database(cluster_url(), name));
    return databases.back().url;
}
