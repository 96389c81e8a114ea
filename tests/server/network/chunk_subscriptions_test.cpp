// Chunk subscriptions: the pairs both indexes hold, the subscribe request against the world store,
// and the send to a chunk's subscribers over real connections on loopback.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/packet/packet.h"
#include "game/server_limits.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "targets/server/adapters/network/chunk_subscriptions.h"
#include "targets/server/adapters/network/player_sessions.h"
#include "targets/server/adapters/network/server_context.h"
#include "targets/server/adapters/persistence/chunk_waiters.h"
#include "targets/server/adapters/replication/replication.h"
#include "targets/server/adapters/rpc/server_events.h"
#include "targets/server/chunk_generation/chunk_generation_workers.h"
#include "tests/support/log_capture.h"
#include "tests/support/world_fixture.h"

namespace {

constexpr chunk_key a{0, 0};
constexpr chunk_key b{1, 0};
constexpr chunk_key c{0, -1};

std::vector<player_id> sorted_subscribers(chunk_key key) {
    std::span<const player_id> players = chunk_subscribers(key);
    std::vector<player_id> sorted(players.begin(), players.end());
    std::ranges::sort(sorted, {}, &player_id::value);
    return sorted;
}

struct ChunkSubscriptionsTest : WorldFixture {
    void TearDown() override {
        set_server_limits(ServerLimits{});
        reset_chunk_subscriptions();
        pending_chunk_snapshots() = {};
        reset_server_chunk_waiters();
        reset_server_player_sessions();
        deinit_authoritative_players();
        WorldFixture::TearDown();
    }

    Player* player(u64 id, bool logged_in = true) {
        Player record = player_defaults();
        record.id = player_id{id};
        record.logged_in = logged_in;
        return add_player(std::move(record));
    }
};

TEST_F(ChunkSubscriptionsTest, EachPairIsHeldOnceAndGoesWhenRemoved) {
    EXPECT_TRUE(add_chunk_subscription(player_id{1}, a));
    EXPECT_FALSE(add_chunk_subscription(player_id{1}, a));
    add_chunk_subscription(player_id{2}, b);
    add_chunk_subscription(player_id{1}, c);
    add_chunk_subscription(player_id{1}, b);
    EXPECT_EQ(chunk_subscription_count(), 4);
    EXPECT_EQ(sorted_subscribers(b), (std::vector<player_id>{player_id{1}, player_id{2}}));

    remove_chunk_subscription(player_id{2}, a);  // not held: nothing changes
    remove_chunk_subscription(player_id{1}, a);
    EXPECT_FALSE(is_chunk_subscribed(player_id{1}, a));
    EXPECT_TRUE(is_chunk_subscribed(player_id{1}, c));
    EXPECT_TRUE(chunk_subscribers(a).empty());
    EXPECT_EQ(chunk_subscription_count(), 3);

    remove_all_chunk_subscriptions(player_id{1});
    EXPECT_TRUE(player_chunk_subscriptions(player_id{1}).empty());
    EXPECT_EQ(sorted_subscribers(b), (std::vector<player_id>{player_id{2}}));
    EXPECT_TRUE(chunk_subscribers(c).empty());
    EXPECT_EQ(chunk_subscription_count(), 1);
}

// A ready chunk gets a snapshot on every request once the last has gone, the subscription stays
// one; a key outside the world makes no chunk and no subscription.
TEST_F(ChunkSubscriptionsTest, SubscribingAsksForTheChunkEachTimeAndIgnoresARefusedKey) {
    Player* watcher = player(4);
    ready_chunk(a);
    ScopedNetworkClient client(Client_Context{nullptr, watcher->id, watcher});

    handle_rpc_subscribe_chunk(a);
    handle_rpc_subscribe_chunk(a);
    EXPECT_EQ(player_chunk_subscriptions(player_id{4}).size(), 1u);
    EXPECT_EQ(pending_chunk_snapshots().count, 1);
    ASSERT_TRUE(chunk_snapshot_queue_pop(pending_chunk_snapshots()).has_value());
    handle_rpc_subscribe_chunk(a);
    EXPECT_EQ(pending_chunk_snapshots().count, 1);

    handle_rpc_subscribe_chunk(b);  // not loaded: created, and its snapshot waits for generation
    EXPECT_TRUE(is_chunk_subscribed(player_id{4}, b));
    ASSERT_NE(get_chunk(b), nullptr);
    EXPECT_EQ(server_chunk_waiter_count(get_chunk(b)), 1);
    EXPECT_EQ(pending_chunk_snapshots().count, 1);

    for (chunk_key refused : {chunk_key{chunk_key_limit, 0}, chunk_key{0, -chunk_key_limit - 1}}) {
        handle_rpc_subscribe_chunk(refused);
        EXPECT_FALSE(is_chunk_subscribed(player_id{4}, refused));
        EXPECT_EQ(get_chunk(refused), nullptr);
    }
    EXPECT_EQ(chunk_subscription_count(), 2);

    handle_rpc_unsubscribe_chunk(a);
    handle_rpc_unsubscribe_chunk(c);  // never watched
    EXPECT_EQ(player_chunk_subscriptions(player_id{4}).size(), 1u);
    EXPECT_NE(get_chunk(a), nullptr);
}

s64 lines_with(const LogCapture& log, std::string_view text) {
    return std::ranges::count_if(log.lines(),
                                 [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// One client subscribing to thousands of chunks far away: it brings its burst of them, and the
// world's last chunks stay for homes, however many players subscribe.
TEST_F(ChunkSubscriptionsTest, SubscriptionsLoadABoundedShareOfTheWorldAndLeaveRoomForHomes) {
    const ServerLimits& limits = server_limits();
    const auto burst = static_cast<s64>(limits.subscription_chunks_brought_per_burst);
    Player* flooder = player(4);
    LogCapture log;
    {
        ScopedNetworkClient client(Client_Context{nullptr, flooder->id, flooder});
        for (s64 i = 0; i < limits.subscription_chunks_per_player + 50; ++i) {
            handle_rpc_subscribe_chunk({1000 + i, 1000});
        }
    }
    EXPECT_EQ(std::ssize(player_chunk_subscriptions(flooder->id)), burst);
    EXPECT_EQ(std::ssize(tilemap.chunk_table), burst);
    EXPECT_EQ(get_chunk(chunk_key{1000 + burst, 1000}), nullptr);
    EXPECT_EQ(lines_with(log, "beyond its bound"), 1);

    // Others fill the world up to the homes' reserve; a home beyond is still made.
    for (s64 i = 0; std::ssize(tilemap.chunk_table) < tilemap_chunk_limit - limits.chunks_kept_for_homes; ++i) {
        ASSERT_NE(init_chunk({i, 2000}), nullptr);
    }
    Player* other = player(5);
    {
        ScopedNetworkClient client(Client_Context{nullptr, other->id, other});
        handle_rpc_subscribe_chunk({0, 3000});
        handle_rpc_subscribe_chunk({0, 2000});
    }
    EXPECT_EQ(get_chunk(chunk_key{0, 3000}), nullptr);
    EXPECT_FALSE(is_chunk_subscribed(other->id, {0, 3000}));
    EXPECT_TRUE(is_chunk_subscribed(other->id, {0, 2000}));
    EXPECT_NE(ensure_server_chunk_generation({0, 3000}, other->id, true), nullptr);
}

using Clock = std::chrono::steady_clock;

// A client host on loopback connected to a server host of the test; `peer` is the server's end.
struct LoopbackClient {
    ENetHost* host = enet_host_create(nullptr, 1, 2, 0, 0);
    ENetPeer* peer = nullptr;
    bool connected = false;
    std::vector<std::vector<u8>> received;

    ~LoopbackClient() { enet_host_destroy(host); }
    void service() {
        ENetEvent event;
        while (enet_host_service(host, &event, 0) > 0) {
            if (event.type == ENET_EVENT_TYPE_CONNECT) connected = true;
            if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                received.emplace_back(event.packet->data, event.packet->data + event.packet->dataLength);
                enet_packet_destroy(event.packet);
            }
        }
    }
};

struct LoopbackServer {
    ENetHost* host = nullptr;
    // Each connection by the number its client connected with.
    std::vector<std::pair<u32, ENetPeer*>> connected;

    LoopbackServer() {
        ENetAddress address{};
        enet_address_set_host_ip(&address, "127.0.0.1");
        host = enet_host_create(&address, 8, 2, 0, 0);
    }
    ~LoopbackServer() { enet_host_destroy(host); }
    void service() {
        ENetEvent event;
        while (enet_host_service(host, &event, 1) > 0) {
            if (event.type == ENET_EVENT_TYPE_CONNECT) connected.emplace_back(event.data, event.peer);
            if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
        }
    }
};

bool pump_until(LoopbackServer& server, std::vector<LoopbackClient*> clients, const std::function<bool()>& done) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
        server.service();
        for (LoopbackClient* client : clients) client->service();
        if (done()) return true;
    }
    return false;
}

Packet message(u8 tag) {
    Packet packet;
    packet_write(packet, tag);
    return packet;
}

// Only the subscribers with a session hear a chunk's message, once each: the player who left, the
// one logged in without a session and the one watching another chunk do not.
TEST_F(ChunkSubscriptionsTest, AChunkMessageReachesOnlyItsSubscribersWithASession) {
    ASSERT_EQ(enet_initialize(), 0);
    {
        LoopbackServer server;
        ASSERT_NE(server.host, nullptr);
        LoopbackClient first, second;
        ENetAddress address = server.host->address;
        enet_address_set_host_ip(&address, "127.0.0.1");
        ASSERT_NE(enet_host_connect(first.host, &address, 2, 1), nullptr);
        ASSERT_NE(enet_host_connect(second.host, &address, 2, 2), nullptr);
        ASSERT_TRUE(pump_until(server, {&first, &second},
                               [&] { return first.connected && second.connected && server.connected.size() == 2; }));

        auto end_of = [&](u32 client) {
            return std::ranges::find(server.connected, client, &std::pair<u32, ENetPeer*>::first)->second;
        };
        player(1);
        player(2);
        player(3, false);
        player(4);
        bind_server_player_session(player_id{1}, end_of(1));
        bind_server_player_session(player_id{2}, end_of(2));
        for (u64 id : {1, 3, 4}) add_chunk_subscription(player_id{id}, a);
        add_chunk_subscription(player_id{2}, b);

        EXPECT_EQ(packet_send_to_chunk_subscribers(message(0xA1), a), 1);
        EXPECT_EQ(packet_send_to_chunk_subscribers(message(0xB2), b), 1);
        EXPECT_EQ(packet_send_to_chunk_subscribers(message(0xC3), c), 0);
        enet_host_flush(server.host);
        // The connection is reliable and ordered, so had the second client heard chunk a, that
        // message would come before chunk b's.
        ASSERT_TRUE(
            pump_until(server, {&first, &second}, [&] { return !first.received.empty() && !second.received.empty(); }));
        EXPECT_EQ(first.received, (std::vector<std::vector<u8>>{{0xA1}}));
        EXPECT_EQ(second.received, (std::vector<std::vector<u8>>{{0xB2}}));
    }
    enet_deinitialize();
}

// The bound counts the chunks a player watches at once: one given up makes room for another, and a
// logout gives them all back; what its subscriptions may bring into the world refills by the second
// only. A subscription past either is answered with CHUNK_READY naming no chunk group, so that a
// client panning over new ground is told it sees nothing there.
TEST_F(ChunkSubscriptionsTest, TheBoundCountsWhatIsWatchedAtOnceAndARefusalIsAnswered) {
    ServerLimits limits;
    limits.subscription_chunks_per_player = 4;
    limits.subscription_chunks_brought_per_burst = 4;
    limits.subscription_chunks_brought_per_s = 1e-6;  // nothing refills while the test runs
    set_server_limits(limits);
    ASSERT_EQ(enet_initialize(), 0);
    {
        LoopbackServer server;
        ASSERT_NE(server.host, nullptr);
        LoopbackClient client;
        ENetAddress address = server.host->address;
        enet_address_set_host_ip(&address, "127.0.0.1");
        ASSERT_NE(enet_host_connect(client.host, &address, 2, 1), nullptr);
        ASSERT_TRUE(pump_until(server, {&client}, [&] { return client.connected && server.connected.size() == 1; }));
        Player* watcher = player(4);
        ready_chunk(a);
        ready_chunk(b);
        auto far = [](s64 i) { return chunk_key{1000 + i, 1000}; };
        ScopedNetworkClient context(Client_Context{server.connected[0].second, watcher->id, watcher});

        for (s64 i = 0; i < 4; ++i) handle_rpc_subscribe_chunk(far(i));
        handle_rpc_subscribe_chunk(a);  // loaded, yet past the bound all the same
        EXPECT_FALSE(is_chunk_subscribed(watcher->id, a));

        handle_rpc_unsubscribe_chunk(far(0));
        handle_rpc_subscribe_chunk(a);
        EXPECT_TRUE(is_chunk_subscribed(watcher->id, a));
        handle_rpc_unsubscribe_chunk(far(1));
        handle_rpc_subscribe_chunk(far(4));  // room to watch it, but nothing left to bring it with
        EXPECT_FALSE(is_chunk_subscribed(watcher->id, far(4)));
        EXPECT_EQ(get_chunk(far(4)), nullptr);

        remove_all_chunk_subscriptions(watcher->id);
        for (chunk_key key : {a, b, far(0), far(1)}) handle_rpc_subscribe_chunk(key);
        EXPECT_EQ(player_chunk_subscriptions(watcher->id).size(), 4u);

        enet_host_flush(server.host);
        auto refusal_of = [](chunk_key key) {
            Packet answer = pack_rpc_chunk_ready(key, chunk_group_id{}, player_id{});
            const std::span<const u8> bytes = packet_bytes(answer);
            return std::vector<u8>(bytes.begin(), bytes.end());
        };
        const std::vector<std::vector<u8>> refusals{refusal_of(a), refusal_of(far(4))};
        ASSERT_TRUE(pump_until(server, {&client}, [&] { return client.received.size() >= refusals.size(); }));
        EXPECT_EQ(client.received, refusals);
    }
    enet_deinitialize();
}
}  // namespace
