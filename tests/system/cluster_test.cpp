// Three real servers on loopback form a cluster from one seed: the two that know only the seed
// find each other through its membership list, notice when one stops, and greet it again when it
// comes back on the same endpoint.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "engine/types.h"
#include "support/server_process.h"

namespace {

std::string endpoint(unsigned short port) {
    return "127.0.0.1:" + std::to_string(port);
}

std::vector<std::string> node_arguments(const std::string& id, unsigned short port, const std::string& seed) {
    std::vector<std::string> arguments = {"--node-id", id, "--node-advertise", endpoint(port)};
    if (!seed.empty()) {
        arguments.push_back("--node-seed");
        arguments.push_back(seed);
    }
    return arguments;
}

s64 occurrences(const std::string& text, const std::string& part) {
    s64 count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// Reads the server's output until `part` stands in it `count` times or the time is up.
bool wait_for_occurrences(TestServer& server, const std::string& part, s64 count, double timeout_s = 30) {
    for (double waited = 0; waited < timeout_s; waited += 0.25) {
        if (occurrences(server.process.out, part) >= count) return true;
        // A text that never comes: this only reads what arrives within the quarter second.
        wait_for_stdout(server.process, "\x01", 0.25);
        if (server.process.exit_code) break;
    }
    return occurrences(server.process.out, part) >= count;
}

std::string joined(const std::string& id) {
    return "[Info] [Network] Node discovery: node joined id=" + id + " endpoint=";
}

std::string disconnected(const std::string& id) {
    return "[Info] [Network] Node discovery: node disconnected id=" + id + ".";
}

}  // namespace

TEST(Cluster, ServersFindOneAnotherFromOneSeedAndNoticeOneLeavingAndReturning) {
    unsigned short alpha_port = free_udp_port();
    unsigned short beta_port = free_udp_port();
    unsigned short gamma_port = free_udp_port();
    ASSERT_NE(alpha_port, beta_port);
    ASSERT_NE(beta_port, gamma_port);

    TestServer alpha, beta, gamma;
    ASSERT_TRUE(start_test_server(alpha, node_arguments("alpha", alpha_port, "")));
    ASSERT_TRUE(wait_for_server_ready(alpha)) << server_output(alpha);
    ASSERT_TRUE(start_test_server(beta, node_arguments("beta", beta_port, endpoint(alpha_port))));
    ASSERT_TRUE(start_test_server(gamma, node_arguments("gamma", gamma_port, endpoint(alpha_port))));
    ASSERT_TRUE(wait_for_server_ready(beta)) << server_output(beta);
    ASSERT_TRUE(wait_for_server_ready(gamma)) << server_output(gamma);

    EXPECT_TRUE(wait_for_occurrences(alpha, joined("beta"), 1)) << server_output(alpha);
    EXPECT_TRUE(wait_for_occurrences(alpha, joined("gamma"), 1)) << server_output(alpha);
    // Neither was given the other: each learned of it from the seed.
    EXPECT_TRUE(wait_for_occurrences(beta, joined("gamma"), 1)) << server_output(beta);
    EXPECT_TRUE(wait_for_occurrences(gamma, joined("beta"), 1)) << server_output(gamma);

    std::string gamma_database = gamma.database_url;
    EXPECT_EQ(stop_test_server(gamma, SIGTERM), 0) << server_output(gamma);
    EXPECT_TRUE(wait_for_occurrences(alpha, disconnected("gamma"), 1)) << server_output(alpha);
    EXPECT_TRUE(wait_for_occurrences(beta, disconnected("gamma"), 1)) << server_output(beta);

    TestServer gamma_again;
    ASSERT_TRUE(
        start_test_server(gamma_again, node_arguments("gamma", gamma_port, endpoint(alpha_port)), gamma_database));
    ASSERT_TRUE(wait_for_server_ready(gamma_again)) << server_output(gamma_again);
    EXPECT_TRUE(wait_for_occurrences(alpha, joined("gamma"), 2)) << server_output(alpha);
    EXPECT_TRUE(wait_for_occurrences(beta, joined("gamma"), 2)) << server_output(beta);
    EXPECT_TRUE(wait_for_occurrences(gamma_again, joined("beta"), 1)) << server_output(gamma_again);

    for (TestServer* server : {&alpha, &beta, &gamma_again}) {
        EXPECT_EQ(stop_test_server(*server, SIGINT), 0) << server_output(*server);
        EXPECT_EQ(server->process.err.find("[Error]"), std::string::npos) << server->process.err;
    }
}
