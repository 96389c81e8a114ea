// The database that the database tests of one test program use. scripts/test starts a throw-away
// PostgreSQL cluster and names it in KORBU_TEST_DATABASE_URL; each test program gets a fresh database
// of its own in that cluster, so programs that ctest runs side by side never see one another's tables.
// Called from the test's own thread (the main thread of the test program).
#pragma once

#include <string>

// The connection string of this program's database, made on the first call and the same on every
// later one. When KORBU_TEST_DATABASE_URL is unset or the database cannot be made, the calling test
// fails and this throws, so no test runs on without a database (and none is skipped).
std::string test_database_url();

// Another database of its own in the same cluster, made anew on each call, so that each test that
// starts a server gets one that no other test touches; dropped at exit like the first. Fails the
// same way without a cluster.
std::string fresh_test_database_url();
