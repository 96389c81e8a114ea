// A database that holds the server back for a while, behind its back: the backends serving the
// server stopped (SIGSTOP, then SIGCONT), a table locked against writes by a transaction of the
// test's own, or a table whose every write is refused. While it lasts the server's batches wait or
// roll back and its output backs up, as behind a slow or failing database. Only the server's own
// database is touched: other test programs share the cluster. Test thread only.
#pragma once

#include <libpq-fe.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "engine/types.h"

enum class DatabaseStall : u8 {
    STOPPED,   // every backend serving the database is stopped
    LOCKED,    // the table is locked against writes; reads go on
    REFUSING,  // every write of the table raises an error
};

// The backends connected to the database for anyone but the asker: a running server's connections.
std::vector<pid_t> server_backends(const std::string& url);
// Waits until nobody but the asker is connected. A killed server's backends may still commit a
// batch it had sent whole; once they have ended, what is stored stays put.
bool wait_for_server_backends_gone(const std::string& url, f64 timeout_s = 30);

class StalledDatabase {
public:
    // Begins the stall at once; `table` is the locked or refusing one (unused when STOPPED).
    StalledDatabase(const std::string& url, DatabaseStall how, std::string_view table);
    ~StalledDatabase() { end(); }
    StalledDatabase(const StalledDatabase&) = delete;
    StalledDatabase& operator=(const StalledDatabase&) = delete;

    // Lets the database go on; a second call does nothing. A test that fails half-way still ends
    // the stall in the destructor, so no stopped backend or held lock outlives the test.
    void end();

private:
    struct Close {
        void operator()(PGconn* connection) const { PQfinish(connection); }
    };

    std::string url_;
    DatabaseStall how_;
    std::string table_;
    bool ended_ = false;
    std::vector<pid_t> stopped_;
    std::unique_ptr<PGconn, Close> locker_;
};
