// Whole frames of the server against a real loopback connection, one at a time: what a frame takes
// in, it carries out, integrates, steps and publishes before it ends, so nothing it received waits
// for a later frame. Each step runs frames until the server shows the request carried out, then
// reads what that same frame sent without running another.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include "engine/packet/packet.h"
#include "engine/packet/protocol.h"
#include "engine/platform/clock.h"
#include "game/entity/entity_storage.h"
#include "game/simulation/game_command_queue.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/world/chunk_group.h"
#include "game/world/tile_geometry.h"
#include "support/game_client.h"
#include "support/server_message.h"
#include "support/task_world.h"
#include "support/test_client.h"
#include "targets/server/adapters/network/chunk_subscriptions.h"
#include "targets/server/adapters/network/frame_temporary_storage.h"
#include "targets/server/adapters/network/login.h"
#include "targets/server/adapters/network/network_front_end.h"
#include "targets/server/adapters/network/player_sessions.h"
#include "targets/server/adapters/network/server_context.h"
#include "targets/server/adapters/network/server_send.h"
#include "targets/server/adapters/persistence/persistence_frame.h"
#include "targets/server/adapters/persistence/persistence_state.h"
#include "targets/server/adapters/persistence/world_change_consumers.h"
#include "targets/server/adapters/replication/replication.h"
#include "targets/server/adapters/rpc/rpc_command_results.h"
#include "targets/server/frame_loop.h"
#include "targets/server/runtime.h"

namespace {

constexpr player_id owner{7};
constexpr chunk_key home{0, 0};
constexpr world_tile pasture{12, 12};
constexpr s64 frame_limit = 100;

struct FrameLoopTest : TaskWorldFixture {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    std::unique_ptr<TestClient> client;
    f64 last_frame_time = 0;

    void SetUp() override {
        TaskWorldFixture::SetUp();
        add_worker_player(owner);
        ready_chunk(home);
        ASSERT_EQ(enet_initialize(), 0);
        ENetAddress address{};
        enet_address_set_host_ip(&address, "127.0.0.1");
        host = enet_host_create(&address, 4, 2, 0, 0);
        ASSERT_NE(host, nullptr);
        ENetAddress bound{};
        ASSERT_EQ(enet_socket_get_address(host->socket, &bound), 0);
        client = std::make_unique<TestClient>();
        ASSERT_TRUE(client->connect(bound.port, [&] { accept(); }));
        ASSERT_TRUE(wait_until([&] { return peer != nullptr; }, [&] { accept(); }));
        // Logged in as a login leaves it.
        get_player(owner)->logged_in = true;
        logged_in_player_count = 1;
        set_peer_player_id(peer, owner);
        ASSERT_TRUE(bind_server_player_session(owner, peer));
        set_server_client_host(host);
        install_server_network_handlers();
        install_game_command_result_consumer();
        install_server_persistence_hooks();
        last_frame_time = monotonic_seconds();
    }

    void TearDown() override {
        set_game_command_result_consumer(nullptr);
        set_committed_change_consumer(nullptr);
        server_network_handlers() = {};
        reset_server_persistence_state();
        reset_server_world_change_consumers();
        reset_replication_state();
        reset_chunk_subscriptions();
        reset_authoritative_game_commands();
        reset_server_player_sessions();
        end_of_frame();
        if (peer != nullptr) clear_peer_player_id(peer);
        set_server_client_host(nullptr);
        client.reset();
        if (host != nullptr) enet_host_destroy(host);
        logged_in_player_count = 0;
        TaskWorldFixture::TearDown();
    }

    // Before the server's frames run: the connection the test's client makes.
    void accept() {
        ENetEvent event;
        while (enet_host_service(host, &event, 0) > 0) {
            if (event.type == ENET_EVENT_TYPE_CONNECT) peer = event.peer;
        }
    }

    // Frames, each with the replication tick due, until `done` holds after one; the frames run.
    s64 frames_until(const std::function<bool()>& done) {
        for (s64 frames = 1; frames <= frame_limit; ++frames) {
            server_runtime.replication_accumulator = 2 * server_runtime.replication_interval_s;
            const u64 generation = frame_temporary_generation();
            server_run_frame(last_frame_time);
            // The frame ends by freeing what it took in: nothing it received waits for the next.
            EXPECT_EQ(frame_temporary_generation(), generation + 1);
            EXPECT_EQ(frame_temporary_bytes_used(), 0);
            EXPECT_TRUE(queued_server_packets().empty());
            EXPECT_EQ(queued_authoritative_game_command_count(), 0);
            if (done()) return frames;
            client->poll(0);
        }
        return -1;
    }

    // Everything the frames sent, in order, read without running another frame: a marker sent now
    // arrives behind all of it on the ordered channel.
    std::vector<TestMessage> sent_so_far() {
        const std::vector<u8> marker{0xEE, 0xEE};
        Packet packet;
        pw_bytes(packet, marker.data(), 2);
        EXPECT_TRUE(server_send_packet(peer, packet));
        enet_host_flush(host);
        EXPECT_TRUE(client->wait_for([&](const TestMessage& message) { return message == marker; }));
        std::vector<TestMessage> messages = client->inbox();
        client->clear_inbox();
        return messages;
    }

    s64 animals_at_home() { return get_chunk(home)->group->entities->count; }
};

bool is_replicated_entity(const TestMessage& message) {
    return message.size() >= 3 && message[0] == to_underlying(PACKET_TYPE::REPLICATION) &&
           message[2] == to_underlying(OBJECT_TYPE::ENTITY);
}

// The entity count of the home chunk's group in a DEBUG_GROUP_STATS message.
std::optional<s64> home_group_entities(const TestMessage& message, chunk_group_id group) {
    Packet packet = packet_from_bytes(message);
    u8 type = 0;
    s64 groups = 0;
    if (!packet_read(packet, &type) || !packet_read(packet, &groups)) return std::nullopt;
    for (s64 i = 0; i < groups; ++i) {
        u64 id = 0;
        s64 chunks = 0;
        s64 entities = 0;
        s64 items = 0;
        if (!packet_read(packet, &id) || !packet_read(packet, &chunks) || !packet_read(packet, &entities) ||
            !packet_read(packet, &items)) {
            return std::nullopt;
        }
        if (id == group.value) return entities;
    }
    return std::nullopt;
}

}  // namespace

// A subscription is taken in and answered with the chunk's snapshot and its ready event in the frame
// that takes it: the requests run before the integration sends what waits. A cow asked for is
// spawned, its creation merged and published to the chunk's watcher, and counted in the group
// statistics, all in the frame that runs the request: the requests run before the groups' step and
// its merge, and those before the publication.
TEST_F(FrameLoopTest, AFrameRunsWhatItTakesInAndPublishesItBeforeItEnds) {
    ASSERT_TRUE(client->send(request_packet(RPC_CLIENT_ID::SUBSCRIBE_CHUNK, home)));
    ASSERT_GT(frames_until([&] { return is_chunk_subscribed(owner, home); }), 0);
    EXPECT_TRUE(std::ranges::any_of(sent_so_far(), event_of(RPC_SERVER_ID::CHUNK_READY)));

    const s64 animals = animals_at_home();
    ASSERT_TRUE(client->send(request_packet(RPC_CLIENT_ID::SPAWN_ENTITY, to_underlying(ENTITY_TYPE::COW), pasture)));
    ASSERT_GT(frames_until([&] { return animals_at_home() == animals + 1; }), 0);
    const std::vector<TestMessage> messages = sent_so_far();
    EXPECT_TRUE(std::ranges::any_of(messages, is_replicated_entity));
    // The statistics of the last frame come last.
    const auto stats = std::ranges::find_if(messages.rbegin(), messages.rend(),
                                            message_of_type(to_underlying(PACKET_TYPE::DEBUG_GROUP_STATS)));
    ASSERT_NE(stats, messages.rend());
    EXPECT_EQ(home_group_entities(*stats, get_chunk(home)->group->id), animals + 1);
}
