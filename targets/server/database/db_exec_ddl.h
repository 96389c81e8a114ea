// The synchronous statement runner of schema changes: one statement, blocking, on a connection that
// is not in pipeline mode (the world reset drops and re-creates the schema inside a synchronous
// barrier). Main thread.
#pragma once

#include <string_view>

struct Db_Connection;

// Runs the statement unaltered. True only when it completed as a command (a statement that returns
// rows is a failure); otherwise logs "db_exec_ddl failed: %\nSQL: %" with the connection's message
// and the statement. A connection that is not open, or is in pipeline mode, fails the same way.
bool db_exec_ddl(Db_Connection& connection, std::string_view statement);
