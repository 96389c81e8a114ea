#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/server_process.h"

namespace {

const std::string usage_lines =
    "[Info] Usage: server [--port <1-65535>] [--database-url <libpq-url>] [--node-id <id>] [--node-advertise "
    "<host:port>] [--node-seed <host:port> ...] [--limits <file>]\n"
    "[Info] Environment: KORBU_SERVER_PORT, KORBU_DATABASE_URL, KORBU_NODE_ID, KORBU_NODE_ADVERTISE, "
    "KORBU_NODE_SEEDS, KORBU_SERVER_LIMITS\n"
    "[Info] Command-line values override environment values.\n";

std::string binary() {
    std::string path = server_binary_path();
    EXPECT_FALSE(path.empty()) << "SERVER_BINARY names the server to test";
    return path;
}

struct RefusalCase {
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    std::string error;
};

}  // namespace

TEST(Entry, HelpPrintsTheUsageAndExitsZero) {
    ServerProcess server;
    ASSERT_TRUE(start_server_process(server, binary(), {"--help"}));
    EXPECT_EQ(wait_for_exit(server), 0);
    EXPECT_EQ(server.out, usage_lines);
    EXPECT_EQ(server.err, "");
}

TEST(Entry, ConfigurationErrorsExitTwoWithTheReasonAndTheUsage) {
    const std::vector<RefusalCase> cases = {
        {{}, {}, "A database URL is required. Set KORBU_DATABASE_URL or pass --database-url."},
        {{"--database-url", "postgres://h/db", "--port", "70000"},
         {},
         "--port must be an integer from 1 through 65535."},
        {{"--help"}, {{"KORBU_SERVER_PORT", "x"}}, "KORBU_SERVER_PORT must be an integer from 1 through 65535."},
        {{"--database-url=postgres://u:pw@h/db"}, {}, "Unknown server option: --database-url=postgres://u:***@h/db."},
        // Control bytes from the command line are shown escaped, never as a forged second line.
        {{"bad\noption"}, {}, "Unknown server option: bad\\x0Aoption."},
    };
    for (const RefusalCase& c : cases) {
        ServerProcess server;
        ASSERT_TRUE(start_server_process(server, binary(), c.arguments, c.environment));
        EXPECT_EQ(wait_for_exit(server), 2) << c.error;
        EXPECT_EQ(server.err, "[Error] Server configuration error: " + c.error + "\n");
        EXPECT_EQ(server.out, usage_lines) << c.error;
    }
}
