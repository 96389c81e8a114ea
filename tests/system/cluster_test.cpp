// Three real servers on loopback form a cluster from one seed: the two that know only the seed
// find each other through its membership list, notice when one stops, and greet it again when it
// comes back on the same endpoint. Then the node port's doors: connections that never greet, a
// HELLO naming a live node from another address, and a peer that acknowledges nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/packet/packet.h"
#include "engine/packet/protocol.h"
#include "engine/platform/clock.h"
#include "engine/types.h"
#include "game/server_limits.h"
#include "support/held_connections.h"
#include "support/server_process.h"
#include "support/temp_directory.h"
#include "support/test_client.h"
#include "targets/server/adapters/cluster/node_protocol.h"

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

namespace {

// The sanitizer builds run several times slower: only the timings are given room there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr f64 timing_slack = 4;
#else
constexpr f64 timing_slack = 1;
#endif

// As many connections to the node port as its host has peers, from one address, never greeting.
constexpr std::size_t silent_connection_count = 64;

Packet hello(const ServerNodeInfo& info) {
    Packet packet;
    packet_write(packet, NODE_PACKET_TYPE::HELLO);
    packet_write(packet, node_protocol_version);
    node_packet_write_info(packet, info);
    return packet;
}

// A list of nodes that never answer, so that the answers to the sender's HELLOs grow.
Packet membership_of_strangers(u16 count) {
    std::vector<ServerNodeInfo> members;
    for (u16 i = 0; i < count; ++i) {
        members.push_back({"stranger-" + std::to_string(i), {"127.0.0.1", static_cast<u16>(30000 + i)}});
    }
    Packet packet;
    packet_write(packet, NODE_PACKET_TYPE::MEMBERSHIP);
    node_packet_write_members(packet, members);
    return packet;
}

}  // namespace

TEST(Cluster, SilentConnectionsFromOneAddressLeaveTheNodePortToANode) {
    const unsigned short alpha_port = free_udp_port();
    const unsigned short beta_port = free_udp_port();
    TestServer alpha, beta;
    ASSERT_TRUE(start_test_server(alpha, node_arguments("alpha", alpha_port, "")));
    ASSERT_TRUE(wait_for_server_ready(alpha)) << server_output(alpha);
    HeldConnectionCounts counts;
    std::atomic<bool> stop{false};
    std::thread silent([&] {
        hold_connections(alpha_port, test_loopback_address(9), silent_connection_count, 2 * timing_slack, counts, stop);
    });
    EXPECT_TRUE(wait_until([&] { return counts.holding.load(); }, [&] { wait_for_stdout(alpha.process, "\x01", 0.05); },
                           10 * timing_slack));
    ASSERT_TRUE(start_test_server(beta, node_arguments("beta", beta_port, endpoint(alpha_port))));
    ASSERT_TRUE(wait_for_server_ready(beta)) << server_output(beta);
    const f64 joining_s = monotonic_seconds();
    EXPECT_TRUE(wait_for_occurrences(alpha, joined("beta"), 1, 30 * timing_slack)) << server_output(alpha);
    const f64 joined_s = monotonic_seconds() - joining_s;
    // The connections that the address holds meet the HELLO deadline.
    const ServerLimits limits;
    EXPECT_TRUE(wait_until([&] { return counts.closed.load() > 0; },
                           [&] { wait_for_stdout(alpha.process, "\x01", 0.05); },
                           limits.node_hello_timeout_s + 10 * timing_slack));
    stop.store(true);
    silent.join();
    std::printf(
        "silent connections: beta joined in %.2f s; %lld open at most, %lld ended by the server, longest open "
        "%.1f s\n",
        joined_s, static_cast<long long>(counts.most_open.load()), static_cast<long long>(counts.closed.load()),
        counts.longest_open_s.load());
    // The address holds its share of the port, and none of it past the HELLO deadline (and the
    // round trip of the disconnect).
    EXPECT_LE(counts.most_open.load(), limits.node_connections_per_address);
    EXPECT_GT(counts.closed.load(), 0);
    EXPECT_LE(counts.longest_open_s.load(), limits.node_hello_timeout_s + 1 * timing_slack);
    for (TestServer* server : {&alpha, &beta}) {
        EXPECT_EQ(stop_test_server(*server, SIGINT), 0) << server_output(*server);
        EXPECT_EQ(server->process.err.find("[Error]"), std::string::npos) << server->process.err;
    }
}

TEST(Cluster, AHelloNamingALiveNodeAndAPeerThatAcknowledgesNothingAreLetGo) {
    TempDirectory directory;
    const std::string limits = directory.path + "/limits.json";
    std::ofstream(limits) << R"({"node_unacknowledged_output_bytes": 2048})";
    const unsigned short alpha_port = free_udp_port();
    const unsigned short beta_port = free_udp_port();
    TestServer alpha, beta;
    std::vector<std::string> alpha_arguments = node_arguments("alpha", alpha_port, "");
    alpha_arguments.insert(alpha_arguments.end(), {"--limits", limits});
    ASSERT_TRUE(start_test_server(alpha, alpha_arguments));
    ASSERT_TRUE(wait_for_server_ready(alpha)) << server_output(alpha);
    ASSERT_TRUE(start_test_server(beta, node_arguments("beta", beta_port, endpoint(alpha_port))));
    ASSERT_TRUE(wait_for_server_ready(beta)) << server_output(beta);
    ASSERT_TRUE(wait_for_occurrences(alpha, joined("beta"), 1)) << server_output(alpha);

    // Beta's own id and endpoint, from another address: refused, and beta's record stays beta's, so
    // the intruder is sent none of beta's heartbeats.
    TestClient intruder;
    ASSERT_TRUE(intruder.connect_from(test_loopback_address(10), alpha_port));
    ASSERT_TRUE(intruder.send(hello({"beta", {"127.0.0.1", beta_port}})));
    EXPECT_TRUE(wait_until([&] { return !intruder.connected(); }, [&] { intruder.poll(); }));
    EXPECT_FALSE(intruder.take(message_of_type(to_underlying(NODE_PACKET_TYPE::HEARTBEAT))).has_value());
    EXPECT_TRUE(wait_for_occurrences(alpha, "rejecting a HELLO from 127.0.0.10", 1)) << server_output(alpha);
    EXPECT_EQ(occurrences(alpha.process.out, disconnected("beta")), 0) << server_output(alpha);

    // A node that greets, then reads nothing more: the lists it asks for wait unacknowledged.
    TestClient deaf;
    ASSERT_TRUE(deaf.connect_from(test_loopback_address(11), alpha_port));
    ASSERT_TRUE(deaf.send(hello({"deaf", {"127.0.0.11", 9}})));
    ASSERT_TRUE(deaf.send(membership_of_strangers(64)));
    const std::string let_go = "of its output wait unacknowledged";
    EXPECT_TRUE(wait_until([&] { return occurrences(alpha.process.out, let_go) > 0; },
                           [&] {
                               deaf.send(hello({"deaf", {"127.0.0.11", 9}}));
                               wait_for_stdout(alpha.process, "\x01", 0.1);
                           },
                           30 * timing_slack))
        << server_output(alpha);

    for (TestServer* server : {&alpha, &beta}) {
        EXPECT_EQ(stop_test_server(*server, SIGINT), 0) << server_output(*server);
        EXPECT_EQ(server->process.err.find("[Error]"), std::string::npos) << server->process.err;
    }
}
