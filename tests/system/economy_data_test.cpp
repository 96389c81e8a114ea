#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "support/server_process.h"

// The build puts the shipped economy file under the binary's game root, so a first start reads it
// and reports no error about it.
TEST(EconomyData, AFirstStartReadsTheShippedEconomyFileWithoutAnError) {
    const std::string binary = server_binary_path();
    ASSERT_FALSE(binary.empty());
    const std::filesystem::path file =
        std::filesystem::path(binary).parent_path().parent_path() / "data" / "economy.json";
    ASSERT_TRUE(std::filesystem::exists(file)) << file;

    ServerProcess server;
    const std::string port = std::to_string(20000 + (::getpid() + 7) % 20000);
    ASSERT_TRUE(start_server_process(server, binary, {"--database-url", "postgres://localhost/none", "--port", port}));
    ASSERT_TRUE(wait_for_stdout(server, "Read file: " + file.string() + "\n")) << server.out << server.err;
    // The settings are read before the database is reached; without one the start-up stops there.
    EXPECT_EQ(wait_for_exit(server), 1);
    EXPECT_EQ(server.err.find("economy"), std::string::npos) << server.err;
}
