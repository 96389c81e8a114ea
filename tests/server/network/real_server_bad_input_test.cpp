// Any bytes from a client, before or after login, against the real binary: each gets the ERROR
// message, a refusal or silence, and the server goes on serving every client and stops cleanly.
#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <string>
#include <vector>

#include "engine/packet/packet.h"
#include "engine/packet/protocol.h"
#include "support/server_process.h"
#include "support/test_client.h"

namespace {

using Bytes = std::vector<u8>;

// Messages of every type byte with random bodies, the same ones on every run.
std::vector<Bytes> random_messages() {
    std::mt19937 random(20261229);
    std::vector<Bytes> messages;
    for (u32 type = 0; type <= 12; ++type) {
        for (int i = 0; i < 20; ++i) {
            Bytes message{static_cast<u8>(type)};
            const auto length = random() % 48;
            for (u32 b = 0; b < length; ++b) message.push_back(static_cast<u8>(random()));
            messages.push_back(std::move(message));
        }
    }
    return messages;
}

Bytes login_request(std::string_view name) {
    Packet packet;
    packet_write(packet, PACKET_TYPE::LOGIN_REQUEST);
    packet_write(packet, name);
    return {packet_bytes(packet).begin(), packet_bytes(packet).end()};
}

// An empty message is answered with ERROR {MALFORMED_REQUEST, NONE}: proof that the server still
// reads this client, and a mark after everything the client was sent before it.
bool still_served(TestClient& client) {
    const Bytes error{1, 1, 0};
    return client.send(Bytes{}) && client.wait_for([&](const Bytes& message) { return message == error; }).has_value();
}

TEST(RealServerBadInput, AnyBytesBeforeOrAfterLoginLeaveTheServerServing) {
    TestServer server;
    ASSERT_TRUE(start_test_server(server));
    ASSERT_TRUE(wait_for_server_ready(server)) << server_output(server);

    TestClient anonymous, player, bystander;
    ASSERT_TRUE(anonymous.connect(server.port));
    ASSERT_TRUE(player.connect(server.port));
    ASSERT_TRUE(player.send(login_request("bad_input_player")));
    ASSERT_TRUE(player.wait_for(message_of_type(static_cast<u8>(PACKET_TYPE::LOGIN_REPLY))).has_value())
        << server_output(server);

    for (const Bytes& message : random_messages()) {
        ASSERT_TRUE(anonymous.send(message));
        ASSERT_TRUE(player.send(message));
    }
    EXPECT_TRUE(still_served(anonymous)) << server_output(server);
    EXPECT_TRUE(still_served(player)) << server_output(server);
    ASSERT_TRUE(bystander.connect(server.port));
    EXPECT_TRUE(still_served(bystander));

    EXPECT_EQ(stop_test_server(server, SIGTERM), 0) << server_output(server);
}

}  // namespace
