#include "targets/server/database/db_connection.h"

#include <libpq-fe.h>

#include <functional>
#include <string>

#include "engine/log.h"
#include "targets/server/database/db_pipeline.h"
#include "targets/server/database/db_query_log.h"

void Db_Conn_Closer::operator()(PGconn* conn) const {
    PQfinish(conn);
}

Db_Connection& db_main_connection() {
    static Db_Connection connection;
    return connection;
}

bool db_connected(const Db_Connection& connection) {
    return connection.conn != nullptr;
}

bool db_main_connected() {
    return db_connected(db_main_connection());
}

namespace {

struct Conninfo_Free {
    void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};

// libpq quotes the offending part of a malformed URL in its message, which may be the password:
// such a text is refused here with a reason of ours.
bool connection_text_parses(const std::string& url) {
    char* error = nullptr;
    std::unique_ptr<PQconninfoOption, Conninfo_Free> options(PQconninfoParse(url.c_str(), &error));
    if (error != nullptr) PQfreemem(error);
    return options != nullptr;
}

// The server's notices (a "skipping" from an IF EXISTS statement) would otherwise go straight to
// standard error, past the log; they are information, never a failure.
void log_server_notice(void*, const char* message) {
    std::string_view text(message);
    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    log_info(DATABASE | Log_Flags::VERBOSE_ONLY, "%", Untrusted{text});
}

Db_Status connect_failure(Db_Connection& connection, std::string error) {
    connection.conn.reset();
    // A server's message names hosts and users, never the password; it is still outside text.
    log_error(DATABASE, "%", Untrusted{error});
    return Db_Status::failure(std::move(error));
}

}  // namespace

Db_Status db_connect(Db_Connection& connection, std::string_view url) {
    f64 start = db_log_begin("connect", "postgres", "PQconnectdb", "");
    log_info(DATABASE, "Database connection starting.");
    std::string text(url);
    if (!connection_text_parses(text)) {
        return connect_failure(connection, "Connection to database failed: the database URL is malformed (not shown).");
    }
    connection.conn.reset(PQconnectdb(text.c_str()));
    if (!connection.conn) {
        return connect_failure(connection, "Connection to database failed: PQconnectdb returned null.");
    }
    if (PQstatus(connection.conn.get()) != CONNECTION_OK) {
        return connect_failure(connection,
                               format("Connection to database failed: %", PQerrorMessage(connection.conn.get())));
    }
    PQsetNoticeProcessor(connection.conn.get(), log_server_notice, nullptr);
    db_log_finish("connect", "postgres", start, -1, "");
    return Db_Status::success();
}

void db_reset_connection(Db_Connection& connection) {
    u64 next_batch = connection.next_batch;
    connection = Db_Connection{};
    connection.next_batch = next_batch;
}

void db_disconnect(Db_Connection& connection) {
    if (connection.conn && connection.pipeline_active) db_async_shutdown(connection);
    connection.conn.reset();
    db_reset_connection(connection);
}

std::array<Db_Connection, db_worker_connection_count>& db_worker_connections() {
    static std::array<Db_Connection, db_worker_connection_count> connections;
    return connections;
}

Db_Status db_connect_workers(std::string_view url) {
    for (Db_Connection& connection : db_worker_connections()) {
        connection = Db_Connection{};
        Db_Status connected = db_connect(connection, url);
        if (!connected.ok) {
            db_disconnect_workers();
            return connected;
        }
    }
    return Db_Status::success();
}

void db_disconnect_workers() {
    for (Db_Connection& connection : db_worker_connections()) {
        db_disconnect(connection);
        connection = Db_Connection{};
    }
}
