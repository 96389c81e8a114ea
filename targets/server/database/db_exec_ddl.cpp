#include "targets/server/database/db_exec_ddl.h"

#include <string>

#include <libpq-fe.h>

#include "engine/log.h"
#include "targets/server/database/db_connection.h"
#include "targets/server/database/db_result.h"

bool db_exec_ddl(Db_Connection& connection, std::string_view statement) {
    const std::string text(statement);
    bool ok = false;
    std::string message;
    if (!db_connected(connection)) {
        message = "no database connection";
    } else if (connection.pipeline_active) {
        // A blocking statement inside the pipeline would be answered out of turn.
        message = "the connection is in pipeline mode";
    } else {
        Db_Result result(PQexec(connection.conn.get(), text.c_str()));
        ok = result && PQresultStatus(result.get()) == PGRES_COMMAND_OK;
        if (!ok) {
            const char* error = PQerrorMessage(connection.conn.get());
            message = error ? error : "";
            while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
            if (message.empty() && result) message = PQresStatus(PQresultStatus(result.get()));
        }
    }
    if (!ok) log_error(DATABASE, "db_exec_ddl failed: %\nSQL: %", Untrusted{message}, text);
    return ok;
}
