#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "support/server_process.h"

// The build puts the shipped economy file under the binary's game root, so a first start reads it
// and reports no error.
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
    ASSERT_TRUE(wait_for_signal_handler(server, SIGINT)) << server.out << server.err;
    ASSERT_EQ(::kill(server.pid, SIGINT), 0);
    EXPECT_EQ(wait_for_exit(server), 0);
    EXPECT_EQ(server.err.find("economy"), std::string::npos) << server.err;
}
