// The server's database read behind its back, for tests that drive the real binary: each call opens
// a connection of its own to the URL, runs one statement and closes it again, so a test reads what
// the server has committed and nothing it still holds. A statement that fails fails the test. Test
// thread only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/types.h"

// The rows of a query, each row's cells joined by '|'; none when the statement returns no rows.
std::vector<std::string> sql_rows(const std::string& url, const std::string& statement);
// Runs a statement whose result is not wanted.
void sql_run(const std::string& url, const std::string& statement);
// The first row; empty when there is none.
std::string sql_cell(const std::string& url, const std::string& statement);
// The first row as a number; 0 when there is none.
s64 sql_number(const std::string& url, const std::string& statement);
// The rows one a line, for comparing whole tables in one expectation.
std::string sql_lines(const std::vector<std::string>& rows);
// A subquery for the id the database gives a stored kind: `(SELECT id FROM table WHERE name = 'x')`.
std::string sql_kind_id(std::string_view table, std::string_view name);
