// The schema statement runner against a real server: the world reset's three statements succeed in
// order, and a statement that fails or returns rows is refused with the server's message and the
// statement in its two-line error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/database_fixture.h"
#include "support/log_capture.h"
#include "targets/server/database/db_exec_ddl.h"

namespace {

struct ExecDdlTest : DatabaseFixture {};

}  // namespace

TEST_F(ExecDdlTest, RunsTheSchemaResetAndRefusesWhatIsNotACompletedCommand) {
    sql("CREATE TABLE doomed (id integer)");
    {
        LogCapture capture;
        for (const char* statement :
             {"DROP SCHEMA public CASCADE", "CREATE SCHEMA public", "GRANT ALL ON SCHEMA public TO public"}) {
            EXPECT_TRUE(db_exec_ddl(db, statement)) << statement;
        }
        for (const std::string& line : capture.lines()) EXPECT_EQ(line.find("[Error]"), std::string::npos) << line;
    }
    EXPECT_EQ(value("SELECT count(*) FROM pg_tables WHERE tablename = 'doomed'"), "0");

    const struct {
        const char* statement;
        std::string message;
    } refusals[] = {
        {"CREATE SCHEMA public", "schema \"public\" already exists"},
        {"SELECT 1", ""},
    };
    for (const auto& c : refusals) {
        LogCapture capture;
        EXPECT_FALSE(db_exec_ddl(db, c.statement)) << c.statement;
        std::vector<std::string> lines = capture.lines();
        ASSERT_EQ(lines.size(), 1u) << c.statement;
        EXPECT_EQ(lines[0].rfind("[Error] [Database] db_exec_ddl failed: ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(std::string("\nSQL: ") + c.statement + "\n"), std::string::npos) << lines[0];
    }
}
