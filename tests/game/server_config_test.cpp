#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "game/server_config.h"
#include "support/log_capture.h"

namespace {

using Environment = std::map<std::string, std::string, std::less<>>;

ServerConfigResult load(const Environment& environment, std::vector<std::string> options) {
    options.insert(options.begin(), "/opt/game/bin/server");
    return load_server_config(options, [&](std::string_view name) -> std::optional<std::string> {
        auto found = environment.find(name);
        if (found == environment.end()) return std::nullopt;
        return found->second;
    });
}

const Environment with_url{{"KORBU_DATABASE_URL", "postgres://localhost/game"}};

Environment with(std::string name, std::string value) {
    Environment environment = with_url;
    environment[std::move(name)] = std::move(value);
    return environment;
}

struct RefusalCase {
    Environment environment;
    std::vector<std::string> options;
    std::string error;
};

const std::string port_range_error = "--port must be an integer from 1 through 65535.";
const std::string node_id_error = "Node id is required and may only contain letters, digits, '_', '-', and '.'.";
const std::string advertise_error = "Node advertise endpoint is required when node discovery is configured.";

}  // namespace

TEST(ServerConfig, RefusalsCarryTheirExactMessage) {
    const std::vector<RefusalCase> cases = {
        {{}, {}, "A database URL is required. Set KORBU_DATABASE_URL or pass --database-url."},
        {{{"KORBU_DATABASE_URL", ""}},
         {},
         "A database URL is required. Set KORBU_DATABASE_URL or pass --database-url."},
        {with_url, {"--port", "0"}, port_range_error},
        {with_url, {"--port", "65536"}, port_range_error},
        {with_url, {"--port", "80x"}, port_range_error},
        {with_url, {"--port", "0x50"}, port_range_error},
        {with_url, {"--port", "-1"}, port_range_error},
        {with_url, {"--port", "-80"}, port_range_error},
        {with_url, {"--port", ""}, port_range_error},
        {with_url, {"--port", "+"}, port_range_error},
        {with_url, {"--port", "80 "}, port_range_error},
        // 2^32 + 80 and 2^64 + 80 must not wrap round to port 80.
        {with_url, {"--port", "4294967376"}, port_range_error},
        {with_url, {"--port", "18446744073709551696"}, port_range_error},
        {with("KORBU_SERVER_PORT", "abc"),
         {"--port", "80"},
         "KORBU_SERVER_PORT must be an integer from 1 through 65535."},
        {with("KORBU_SERVER_PORT", "abc"), {"--help"}, "KORBU_SERVER_PORT must be an integer from 1 through 65535."},
        {{}, {"--verbose", "--help"}, "Unknown server option: --verbose."},
        {with_url, {"server.cfg"}, "Unknown server option: server.cfg."},
        {with_url, {"--port"}, "Missing value for --port."},
        {with_url, {"--node-seed"}, "Missing value for --node-seed."},
        {with_url, {"--node-id", "--help"}, advertise_error},
        {with_url, {"--database-url", ""}, "--database-url cannot be empty."},
        {with_url, {"--node-advertise", "host4000"}, "--node-advertise must be host:port."},
        {with_url, {"--node-advertise", ":4000"}, "--node-advertise must be host:port."},
        {with_url, {"--node-advertise", "host:"}, "--node-advertise must be host:port."},
        {with_url, {"--node-advertise", "host:0"}, "--node-advertise must be an integer from 1 through 65535."},
        {with("KORBU_NODE_ADVERTISE", "host"), {}, "KORBU_NODE_ADVERTISE must be host:port."},
        {with("KORBU_NODE_SEEDS", "a:1,b"), {}, "KORBU_NODE_SEEDS must be host:port."},
        {with_url, {"--node-seed", "a:99999"}, "--node-seed must be an integer from 1 through 65535."},
        {with_url, {"--node-id", "node-1"}, advertise_error},
        {with("KORBU_NODE_ID", "node-1"), {}, advertise_error},
        {with_url, {"--node-seed", "a:1"}, node_id_error},
        {with_url, {"--node-id", std::string(65, 'n'), "--node-advertise", "h:1"}, node_id_error},
        {with_url, {"--node-id", "node 1", "--node-advertise", "h:1"}, node_id_error},
        {with_url, {"--node-id", "n\xC3\xA9ud", "--node-advertise", "h:1"}, node_id_error},
        // Echoed options never show a password, in a URL or in key/value form.
        {with_url,
         {"--database-url=postgres://u:pw@h/db"},
         "Unknown server option: --database-url=postgres://u:***@h/db."},
        {with_url,
         {"postgres://admin:s3cr@t@db.example/game"},
         "Unknown server option: postgres://admin:***@db.example/game."},
        {with_url, {"host=h PASSWORD = 'a b\\' c' dbname=x"}, "Unknown server option: host=h PASSWORD = *** dbname=x."},
        {with_url,
         {"postgres://h/db?password=pw&sslmode=require"},
         "Unknown server option: postgres://h/db?password=***&sslmode=require."},
    };
    for (const RefusalCase& c : cases) {
        std::string shown = c.options.empty() ? std::string("(none)") : c.options.front();
        ServerConfigResult result = load(c.environment, c.options);
        EXPECT_FALSE(result.ok) << shown;
        EXPECT_FALSE(result.help) << shown;
        EXPECT_EQ(result.error, c.error) << shown;
    }
}

TEST(ServerConfig, DefaultsWithTheDatabaseUrlAlone) {
    ServerConfigResult result = load(with_url, {});
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_FALSE(result.help);
    EXPECT_TRUE(result.error.empty());
    EXPECT_EQ(result.config.port, 3791);
    EXPECT_EQ(result.config.database_url, "postgres://localhost/game");
    EXPECT_TRUE(result.config.node_id.empty());
    EXPECT_TRUE(result.config.node_advertise.host.empty());
    EXPECT_TRUE(result.config.node_seeds.empty());
}

TEST(ServerConfig, PortTextsThatMeanEighty) {
    for (std::string text : {"80", "+80", "080", "  80", "\t 80", "00000000000000000000080"}) {
        ServerConfigResult result = load(with_url, {"--port", text});
        ASSERT_TRUE(result.ok) << text << ": " << result.error;
        EXPECT_EQ(result.config.port, 80) << text;
    }
    EXPECT_EQ(load(with("KORBU_SERVER_PORT", "65535"), {}).config.port, 65535);
    EXPECT_EQ(load(with("KORBU_SERVER_PORT", "1"), {"--port", "2", "--port", "3"}).config.port, 3);
}

TEST(ServerConfig, HelpEndsParsing) {
    ServerConfigResult alone = load({}, {"--help"});
    EXPECT_TRUE(alone.ok && alone.help);
    EXPECT_TRUE(alone.error.empty());
    ServerConfigResult early = load({}, {"--help", "--bogus"});
    EXPECT_TRUE(early.ok && early.help);
}

TEST(ServerConfig, OptionsOverrideTheEnvironment) {
    Environment environment{{"KORBU_DATABASE_URL", "postgres://env/db"},
                            {"KORBU_SERVER_PORT", "4000"},
                            {"KORBU_NODE_ID", "env-node"},
                            {"KORBU_NODE_ADVERTISE", "env:1"}};
    ServerConfigResult result = load(environment, {"--database-url", "--odd-but-valid", "--port", "5000", "--node-id",
                                                   "cli.node_2", "--node-advertise", "fe80::1:4000"});
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.config.database_url, "--odd-but-valid");
    EXPECT_EQ(result.config.port, 5000);
    EXPECT_EQ(result.config.node_id, "cli.node_2");
    EXPECT_EQ(result.config.node_advertise.host, "fe80::1");
    EXPECT_EQ(result.config.node_advertise.port, 4000);
}

TEST(ServerConfig, LimitsFileFromTheEnvironmentOrTheOption) {
    EXPECT_EQ(load(with("KORBU_SERVER_LIMITS", "env.json"), {}).config.limits_path, "env.json");
    EXPECT_EQ(load(with("KORBU_SERVER_LIMITS", "env.json"), {"--limits", "cli.json"}).config.limits_path, "cli.json");
    EXPECT_EQ(load(with_url, {"--limits", ""}).error, "--limits cannot be empty.");
}

TEST(ServerConfig, SeedsComeFromBothEnvironmentFirst) {
    Environment environment = with("KORBU_NODE_SEEDS", ",a:1,, b:2,");
    environment["KORBU_NODE_ID"] = std::string(64, 'n');
    environment["KORBU_NODE_ADVERTISE"] = "self:9";
    ServerConfigResult result = load(environment, {"--node-seed", "c:3", "--node-seed", "d:4"});
    ASSERT_TRUE(result.ok) << result.error;
    const auto& seeds = result.config.node_seeds;
    ASSERT_EQ(seeds.size(), 4u);
    EXPECT_EQ(seeds[0].host, "a");
    EXPECT_EQ(seeds[0].port, 1);
    EXPECT_EQ(seeds[1].host, " b");  // entries are not trimmed
    EXPECT_EQ(seeds[2].host, "c");
    EXPECT_EQ(seeds[3].host, "d");
    EXPECT_EQ(seeds[3].port, 4);
}

TEST(ServerConfig, MaskingLeavesTextWithoutPasswordsAlone) {
    for (std::string text : {"postgres://u@h:5432/db", "postgres://h/db", "passwordless", "--password", "a:b@c"}) {
        EXPECT_EQ(mask_connection_passwords(text), text);
    }
}

TEST(ServerConfig, UsageIsThreeInformationLines) {
    LogCapture capture;
    print_server_usage();
    std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0],
              "[Info] Usage: server [--port <1-65535>] [--database-url <libpq-url>] [--node-id <id>] "
              "[--node-advertise <host:port>] [--node-seed <host:port> ...] [--limits <file>]\n");
    EXPECT_EQ(lines[1],
              "[Info] Environment: KORBU_SERVER_PORT, KORBU_DATABASE_URL, KORBU_NODE_ID, KORBU_NODE_ADVERTISE, "
              "KORBU_NODE_SEEDS, KORBU_SERVER_LIMITS\n");
    EXPECT_EQ(lines[2], "[Info] Command-line values override environment values.\n");
}
