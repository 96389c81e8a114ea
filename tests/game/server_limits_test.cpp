#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/platform/files.h"
#include "game/server_limits.h"
#include "support/temp_directory.h"

TEST(ServerLimits, AFileReplacesTheLimitsItNamesAndKeepsTheOthers) {
    ServerLimitsRead read = parse_server_limits(R"({"login_timeout_s": 0.5, "connections_per_address": 2})", "t");
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.limits.login_timeout_s, 0.5);
    EXPECT_EQ(read.limits.connections_per_address, 2);
    EXPECT_EQ(read.limits.client_messages_per_frame, ServerLimits{}.client_messages_per_frame);
}

TEST(ServerLimits, RefusesWhatWouldStartAServerWithAnotherLimitThanMeant) {
    struct Case {
        std::string text;
        std::string error;
    };
    const std::vector<Case> cases{
        {R"({"login_timeout": 2})", "The limits file t is not an object of known limits."},
        {R"({"connections_per_address": "2"})", "The limits file t is not an object of known limits."},
        {R"([1])", "The limits file t is not an object of known limits."},
        {R"({"connections_per_address": 0})", "The limit connections_per_address in t must be a positive number."},
        {R"({"area_tiles_per_s": -1})", "The limit area_tiles_per_s in t must be a positive number."},
        {R"({"log_file_bytes": 65535})", "The limit log_file_bytes in t must be at least 65536 bytes."},
        {R"({"connection_slots": 4096})", "The limit connection_slots in t must be at most 4095."},
    };
    for (const Case& c : cases) {
        ServerLimitsRead read = parse_server_limits(c.text, "t");
        EXPECT_FALSE(read.ok) << c.text;
        EXPECT_EQ(read.error, c.error) << c.text;
    }
}

TEST(ServerLimits, ReadsAFileAndNamesOneItCannotRead) {
    TempDirectory directory;
    const std::string path = directory.path + "/limits.json";
    ASSERT_TRUE(replace_file_content(path, R"({"node_events_per_frame": 16})"));
    ServerLimitsRead read = read_server_limits_file(path);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.limits.node_events_per_frame, 16);
    EXPECT_EQ(read_server_limits_file(path + ".missing").error,
              "The limits file " + path + ".missing could not be read.");
}
