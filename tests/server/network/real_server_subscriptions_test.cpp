// Subscriptions and the world clock against the real binary: a logged-in client that subscribes to
// a chunk is told once it is ready, a key outside the world changes nothing, and a debug change of
// the clock reaches the client as a snapshot.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>

#include "engine/packet/protocol.h"
#include "game/world/tilemap.h"
#include "support/game_client.h"
#include "support/server_message.h"
#include "support/server_process.h"
#include "support/test_client.h"
#include "targets/server/adapters/rpc/rpc_client_ids.h"
#include "targets/server/adapters/rpc/server_events.h"

namespace {

TestMessageMatch chunk_ready_for(s64 x, s64 y) {
    return [=](const TestMessage& message) {
        return message.size() == 35 && read_ready_chunk(message) == chunk_key{x, y};
    };
}

TEST(RealServerSubscriptions, AChunkIsAnnouncedToItsSubscriberAndTheClockToEveryone) {
    TestServer server;
    ASSERT_TRUE(start_test_server(server));
    ASSERT_TRUE(wait_for_server_ready(server)) << server_output(server);

    TestClient client;
    ASSERT_TRUE(client.connect(server.port));
    ASSERT_TRUE(client.send(login_packet("watcher")));
    ASSERT_TRUE(client.wait_for(message_of_type(to_underlying(PACKET_TYPE::LOGIN_REPLY))).has_value())
        << server_output(server);
    ASSERT_TRUE(client.wait_for(event_of(RPC_SERVER_ID::WORLD_CLOCK_SNAPSHOT))) << server_output(server);

    // A key outside the world first: ignored, and the next request is served as usual.
    ASSERT_TRUE(client.send(request_packet(RPC_CLIENT_ID::SUBSCRIBE_CHUNK, chunk_key_limit, s64{0})));
    ASSERT_TRUE(client.send(request_packet(RPC_CLIENT_ID::SUBSCRIBE_CHUNK, s64{7}, s64{-3})));
    EXPECT_TRUE(client.wait_for(chunk_ready_for(7, -3)).has_value()) << server_output(server);

    ASSERT_TRUE(client.send(request_packet(RPC_CLIENT_ID::DEBUG_SET_WORLD_CLOCK, 43200.0, 2.0)));
    std::optional<TestMessage> clock = client.wait_for([](const TestMessage& m) {
        return is_event(m, RPC_SERVER_ID::WORLD_CLOCK_SNAPSHOT) && m.size() == 19 && read_at<f64>(m, 11) == 2.0;
    });
    ASSERT_TRUE(clock.has_value()) << server_output(server);
    const f64 seconds = read_at<f64>(*clock, 3);
    EXPECT_EQ(seconds - 86400.0 * static_cast<f64>(static_cast<s64>(seconds / 86400.0)), 43200.0);

    EXPECT_TRUE(client.inbox().end() == std::ranges::find_if(client.inbox(), chunk_ready_for(chunk_key_limit, 0)));
    EXPECT_EQ(stop_test_server(server, SIGTERM), 0) << server_output(server);
}

}  // namespace
