#include "targets/server/database/db_connection_loss.h"

#include <libpq-fe.h>

#include "targets/server/database/db_connection.h"

bool db_connection_lost(const Db_Connection& connection) {
    return db_connected(connection) && (connection.pipeline_lost || PQstatus(connection.conn.get()) == CONNECTION_BAD);
}
