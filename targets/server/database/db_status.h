// Db_Status: the (ok, error) pair that every fallible database operation returns. On success the
// error is empty. A value; any thread. Free of the client library, so headers the persistence
// adapters include can return it.
#pragma once

#include <string>
#include <utility>

struct Db_Status {
    bool ok = false;
    std::string error;

    static Db_Status success() { return {true, {}}; }
    static Db_Status failure(std::string error) { return {false, std::move(error)}; }
};
