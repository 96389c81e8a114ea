// Replication over real loopback connections: chunk snapshots with their chunk-ready events, the
// tick's updates to the watchers of a chunk (also of the chunk an object left), destroys, batches
// and what everyone sees.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/packet/packet.h"
#include "engine/packet/protocol.h"
#include "game/block/block_spawn.h"
#include "game/block/wall.h"
#include "game/entity/entity.h"
#include "game/entity/entity_spawn.h"
#include "game/item/item_spawn.h"
#include "game/production/stockpile.h"
#include "game/production/workshop.h"
#include "game/simulation/entity_storage_port.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/world/tile_geometry.h"
#include "targets/server/adapters/network/chunk_subscriptions.h"
#include "targets/server/adapters/network/login.h"
#include "targets/server/adapters/network/player_sessions.h"
#include "targets/server/adapters/network/server_send.h"
#include "targets/server/adapters/persistence/chunk_waiters.h"
#include "targets/server/adapters/persistence/world_change_consumers.h"
#include "targets/server/adapters/replication/replication.h"
#include "targets/server/adapters/replication/replication_batches.h"
#include "targets/server/adapters/rpc/server_events.h"
#include "tests/support/test_client.h"
#include "tests/support/world_fixture.h"

namespace {

constexpr chunk_key a{0, 0};
constexpr chunk_key b{1, 0};
constexpr u8 replication_message = static_cast<u8>(PACKET_TYPE::REPLICATION);

using Op = CommittedWorldOperation;
using Kind = CommittedWorldObjectKind;

// A message's three header bytes.
struct Header {
    u8 type;
    u8 replication;
    u8 object;
    friend bool operator==(const Header&, const Header&) = default;
};

Header header_of(const TestMessage& message) {
    return {message.at(0), message.size() > 1 ? message[1] : u8{0}, message.size() > 2 ? message[2] : u8{0}};
}

constexpr Header header(REPLICATION_TYPE type, OBJECT_TYPE object) {
    return {replication_message, static_cast<u8>(type), static_cast<u8>(object)};
}

struct ReplicationTest : WorldFixture {
    ENetHost* server = nullptr;
    // The three players' clients: 1 watches chunk a, 2 chunk b, 3 nothing.
    std::vector<std::unique_ptr<TestClient>> clients;
    std::vector<ENetPeer*> unbound;
    u8 deliveries = 0;

    void SetUp() override {
        WorldFixture::SetUp();
        ASSERT_EQ(enet_initialize(), 0);
        ENetAddress address{};
        enet_address_set_host_ip(&address, "127.0.0.1");
        server = enet_host_create(&address, 8, 2, 0, 0);
        ASSERT_NE(server, nullptr);
        ready_chunk(a);
        ready_chunk(b);
        for (u64 id = 1; id <= 3; ++id) join(player_id{id});
        add_chunk_subscription(player_id{1}, a);
        add_chunk_subscription(player_id{2}, b);
    }

    void TearDown() override {
        clients.clear();
        enet_host_destroy(server);
        enet_deinitialize();
        reset_chunk_subscriptions();
        reset_server_world_change_consumers();
        reset_replication_state();
        reset_server_chunk_waiters();
        reset_server_player_sessions();
        deinit_authoritative_players();
        logged_in_player_count = 0;
        WorldFixture::TearDown();
    }

    // The server's side of the test's loopback: services the host and keeps each new connection
    // until `join` binds it to its player.
    void serve() {
        ENetEvent event;
        while (enet_host_service(server, &event, 0) > 0) {
            if (event.type == ENET_EVENT_TYPE_CONNECT) unbound.push_back(event.peer);
            if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
        }
        enet_host_flush(server);
    }

    void join(player_id id) {
        Player record = player_defaults();
        record.id = id;
        record.logged_in = true;
        add_player(std::move(record));
        ++logged_in_player_count;
        auto client = std::make_unique<TestClient>();
        ASSERT_TRUE(client->connect(server->address.port, [&] { serve(); }));
        ASSERT_TRUE(wait_until([&] { return !unbound.empty(); }, [&] { serve(); }));
        bind_server_player_session(id, unbound.back());
        unbound.clear();
        clients.push_back(std::move(client));
    }

    TestClient& client(u64 id) { return *clients.at(id - 1); }

    // Sends what was queued and collects, for every client, what has arrived once the marker that
    // follows it has.
    void deliver() {
        ++deliveries;
        Packet marker;
        packet_write(marker, u8{0xEE});
        packet_write(marker, deliveries);
        for (u64 id = 1; id <= 3; ++id) packet_send_to_player_id(marker, player_id{id});
        serve();
        for (u64 id = 1; id <= 3; ++id) {
            ASSERT_TRUE(wait_until(
                [&] {
                    const auto& inbox = client(id).inbox();
                    return !inbox.empty() && inbox.back() == TestMessage{0xEE, deliveries};
                },
                [&] {
                    client(id).poll();
                    serve();
                }));
        }
    }

    std::vector<TestMessage> take(u64 id) {
        std::vector<TestMessage> messages = client(id).inbox();
        client(id).clear_inbox();
        std::erase_if(messages, [](const TestMessage& message) { return message.size() == 2 && message[0] == 0xEE; });
        return messages;
    }

    void journal(Kind kind, Op operation, u64 id, u64 scope = 0) {
        CommittedChangeJournal frame;
        record_committed_world_change(&frame, {kind, operation, id, 1, scope});
        replicate_consumed_world_changes(frame);
        merge_committed_change_journal(&pending_replication_journal(), &frame);
    }
};

TEST_F(ReplicationTest, SnapshotSendsBlocksEntitiesAndStacksThenChunkReady) {
    ASSERT_TRUE(spawn_block_in_world<Wall>(player_id{1}, {3, 4}).ok);
    ASSERT_TRUE(spawn_cow(player_id{0}, tile_to_world_center({5, 5})).ok);
    ASSERT_TRUE(spawn_item_in_world(ITEM_TYPE::LOG, {7, 7}, 3, player_id{1}).ok);

    queue_chunk_snapshot(get_chunk(a), player_id{1});
    queue_chunk_snapshot(get_chunk(a), player_id{1});  // one waits already: one goes
    queue_chunk_snapshot(get_chunk(b), player_id{7});  // nobody with that id: dropped
    flush_pending_chunk_snapshots();
    flush_pending_init_acks();
    deliver();

    std::vector<TestMessage> messages = take(1);
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(header_of(messages[0]), header(REPLICATION_TYPE::UPSERT, OBJECT_TYPE::BLOCK));
    EXPECT_EQ(messages[0][3], static_cast<u8>(BLOCK_TYPE::WALL));
    EXPECT_EQ(header_of(messages[1]), header(REPLICATION_TYPE::UPSERT, OBJECT_TYPE::ENTITY));
    EXPECT_EQ(messages[1][3], static_cast<u8>(ENTITY_TYPE::COW));
    EXPECT_EQ(header_of(messages[2]), header(REPLICATION_TYPE::UPSERT, OBJECT_TYPE::ITEMSTACK));
    EXPECT_EQ(messages[3][0], static_cast<u8>(PACKET_TYPE::RPC_EVENT));
    EXPECT_EQ(messages[3][1], static_cast<u8>(RPC_SERVER_ID::CHUNK_READY));
    EXPECT_TRUE(take(2).empty());
    EXPECT_TRUE(take(3).empty());
    EXPECT_EQ(pending_chunk_snapshots().count, 0);
}

// What waited for a player who left is the old session's: a new session of that player, on its
// next connection at once, starts with nothing queued, and asks for its chunks again.
TEST_F(ReplicationTest, SnapshotsWaitingAtALogoutAreNotSentToTheNextSession) {
    ENetPeer* peer = server_player_session_peer(player_id{1});
    queue_chunk_snapshot(get_chunk(a), player_id{1});
    queue_chunk_snapshot(get_chunk(b), player_id{1});
    Chunk* generating = init_chunk({5, 5});  // its snapshot is queued to its waiters once generated
    server_add_chunk_waiter(generating, player_id{1});
    server_add_chunk_waiter(generating, player_id{2});
    set_peer_player_id(peer, player_id{1});
    handle_logout_request(peer);
    ASSERT_EQ(server_player_session_peer(player_id{1}), nullptr);

    set_peer_player_id(peer, player_id{1});
    ASSERT_TRUE(bind_server_player_session(player_id{1}, peer));
    get_player(player_id{1})->logged_in = true;
    ++logged_in_player_count;
    flush_pending_chunk_snapshots();
    flush_pending_init_acks();
    deliver();
    clear_peer_player_id(peer);

    EXPECT_EQ(take(1).size(), 0u);
    EXPECT_EQ(pending_chunk_snapshots().count, 0);
    const std::vector<player_id>* still_waiting = server_chunk_waiter_list(generating, false);
    ASSERT_NE(still_waiting, nullptr);
    EXPECT_EQ(*still_waiting, std::vector<player_id>{player_id{2}});
}

// The cow walks from chunk a into chunk b: the watcher of a sees it leave, the watcher of b sees
// it arrive, and its destroy goes only where it was last shown.
TEST_F(ReplicationTest, AnEntityCrossingIntoAnotherChunkLeavesNoGhost) {
    EntitySpawnResult cow = spawn_cow(player_id{0}, tile_to_world_center({30, 5}));
    ASSERT_TRUE(cow.ok);
    queue_chunk_snapshot(get_chunk(a), player_id{1});
    flush_pending_chunk_snapshots();
    flush_pending_init_acks();
    deliver();
    take(1);

    get_entity_raw(cow.id)->p = tile_to_world_center({33, 5});
    journal(Kind::ENTITY, Op::MOVE, cow.id.value);
    send_replication_update();
    deliver();
    for (u64 watcher : {1, 2}) {
        std::vector<TestMessage> messages = take(watcher);
        ASSERT_EQ(messages.size(), 1u) << watcher;
        EXPECT_EQ(header_of(messages[0]), header(REPLICATION_TYPE::UPDATE, OBJECT_TYPE::ENTITY));
    }
    EXPECT_TRUE(take(3).empty());

    // A second step inside b no longer concerns the watcher of a.
    journal(Kind::ENTITY, Op::MOVE, cow.id.value);
    send_replication_update();
    journal(Kind::ENTITY, Op::DESTROY, cow.id.value);
    send_replication_update();
    deliver();
    EXPECT_TRUE(take(1).empty());
    std::vector<TestMessage> messages = take(2);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(header_of(messages[1]), header(REPLICATION_TYPE::DESTROY, OBJECT_TYPE::ENTITY));
    EXPECT_EQ(messages[1].size(), 3u + sizeof(u64));
}

// Six hundred cows step at once: each is in the watcher's messages exactly once, none of which
// passes the batch limit by more than one item; nobody else hears of them.
TEST_F(ReplicationTest, UpdatesAreBatchedPerReceiver) {
    std::vector<entity_id> cows;
    for (s64 i = 0; i < 600; ++i) {
        EntitySpawnResult cow = spawn_cow(player_id{0}, tile_to_world_center({i % 32, i / 32}));
        ASSERT_TRUE(cow.ok);
        journal(Kind::ENTITY, Op::UPDATE, cow.id.value);
    }
    send_replication_update();
    deliver();
    std::vector<TestMessage> messages = take(1);
    s64 bytes = 0;
    for (const TestMessage& message : messages) {
        EXPECT_EQ(header_of(message), header(REPLICATION_TYPE::UPDATE, OBJECT_TYPE::ENTITY));
        EXPECT_LE(static_cast<s64>(message.size()), replication_batch_limit_bytes);
        bytes += static_cast<s64>(message.size()) - 3;
    }
    EXPECT_GT(messages.size(), 1u);
    s64 cow_item_bytes = 1 + 64;
    EXPECT_EQ(bytes, 600 * cow_item_bytes);
    EXPECT_TRUE(take(2).empty());
    EXPECT_TRUE(take(3).empty());
}

TEST_F(ReplicationTest, StockpilesReachEveryLoggedInPlayer) {
    Stockpile* stockpile = create_stockpile_in_world(player_id{2}, {40, 2}, {42, 4});
    ASSERT_NE(stockpile, nullptr);
    journal(Kind::STOCKPILE, Op::UPDATE, stockpile->id.value);
    send_replication_update();
    deliver();
    for (u64 id : {1, 2, 3}) {
        std::vector<TestMessage> messages = take(id);
        ASSERT_EQ(messages.size(), 1u) << id;
        EXPECT_EQ(header_of(messages[0]), header(REPLICATION_TYPE::UPDATE, OBJECT_TYPE::STOCKPILE));
        EXPECT_EQ(messages[0][3], static_cast<u8>(OBJECT_TYPE::STOCKPILE));
    }
}

// A craft order goes to the watchers of its workshop's chunk, followed by the workshop's block
// UPDATE, which says where it belongs; its destroy, written while the order still stood, too.
TEST_F(ReplicationTest, ACraftOrderIsFollowedByItsWorkshop) {
    BlockSpawnResult spawned = spawn_workshop(player_id{1}, {6, 6}, WORKSHOP_TYPE::WOODWORK);
    ASSERT_TRUE(spawned.ok);
    auto* workshop = static_cast<Workshop*>(get_block_raw(spawned.id));
    CraftOrder order;
    order.id = craftorder_id{77};
    order.amount = 3;
    workshop->orders.push_back(order);

    journal(Kind::CRAFT_ORDER, Op::CREATE, 77, spawned.id.value);
    send_replication_update();
    workshop->orders.clear();
    journal(Kind::CRAFT_ORDER, Op::DESTROY, 77, spawned.id.value);
    send_replication_update();
    deliver();

    std::vector<TestMessage> messages = take(1);
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(header_of(messages[0]), header(REPLICATION_TYPE::UPSERT, OBJECT_TYPE::CRAFTORDER));
    EXPECT_EQ(header_of(messages[1]), header(REPLICATION_TYPE::UPDATE, OBJECT_TYPE::BLOCK));
    EXPECT_EQ(messages[1][3], static_cast<u8>(BLOCK_TYPE::WORKSHOP));
    EXPECT_EQ(header_of(messages[2]), header(REPLICATION_TYPE::DESTROY, OBJECT_TYPE::CRAFTORDER));
    EXPECT_EQ(header_of(messages[3]), header(REPLICATION_TYPE::UPDATE, OBJECT_TYPE::BLOCK));
    // Both order items name order 77 right after the object type byte.
    for (std::size_t i : {0u, 2u}) EXPECT_EQ(messages[i][4], 77) << i;
    EXPECT_TRUE(take(2).empty());
}

}  // namespace
