// Node discovery against fake nodes: plain network hosts on loopback that speak the node messages
// byte by byte, so every reply and refusal of the real discovery shows on the wire.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/packet/packet.h"
#include "game/server_limits.h"
#include "targets/server/adapters/cluster/node_discovery.h"
#include "targets/server/adapters/cluster/node_protocol.h"
#include "tests/support/log_capture.h"
#include "tests/support/server_process.h"

namespace {

using Clock = std::chrono::steady_clock;

// A node host of its own on an ephemeral loopback port, with every message it received.
struct FakeNode {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;  // its one connection to the discovery under test
    std::vector<Packet> received;
    bool disconnected = false;
    s64 connects = 0;

    FakeNode() {
        ENetAddress address{};
        enet_address_set_host_ip(&address, "127.0.0.1");
        address.port = 0;
        host = enet_host_create(&address, 8, 2, 0, 0);
    }
    ~FakeNode() {
        if (host != nullptr) enet_host_destroy(host);
    }
    u16 port() const { return host->address.port; }

    // Waits up to a millisecond for the first event, so that a test's polling does not spin.
    void service() {
        ENetEvent event;
        for (u32 wait = 1; enet_host_service(host, &event, wait) > 0; wait = 0) {
            if (event.type == ENET_EVENT_TYPE_CONNECT) {
                peer = event.peer;
                ++connects;
            } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                received.push_back(packet_from_bytes({event.packet->data, event.packet->dataLength}));
                enet_packet_destroy(event.packet);
            } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
                disconnected = true;
            }
        }
    }
    void send(const Packet& packet) {
        std::span<const u8> bytes = packet_bytes(packet);
        enet_peer_send(peer, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(host);
    }
    // The received messages of one type, from the first byte.
    s64 count_of(NODE_PACKET_TYPE type) const {
        s64 count = 0;
        for (const Packet& packet : received) {
            if (packet.count > 0 && packet.data[0] == static_cast<u8>(type)) ++count;
        }
        return count;
    }
};

Packet hello(u16 version, std::string_view id, std::string_view host, u16 port) {
    Packet packet;
    packet_write(packet, NODE_PACKET_TYPE::HELLO);
    packet_write(packet, version);
    packet_write(packet, id);
    packet_write(packet, host);
    packet_write(packet, port);
    return packet;
}

Packet membership(const std::vector<ServerNodeInfo>& members) {
    Packet packet;
    packet_write(packet, NODE_PACKET_TYPE::MEMBERSHIP);
    node_packet_write_members(packet, members);
    return packet;
}

Packet heartbeat(std::string_view id) {
    Packet packet;
    packet_write(packet, NODE_PACKET_TYPE::HEARTBEAT);
    packet_write(packet, id);
    return packet;
}

Packet truncated(const Packet& whole, s64 keep) {
    Packet packet;
    pw_bytes(packet, whole.data.get(), keep);
    return packet;
}

bool any_line_contains(const LogCapture& log, std::string_view text) {
    for (const std::string& line : log.lines()) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

class NodeDiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(enet_initialize(), 0);
        ServerConfig config;
        config.node_id = "alpha";
        config.node_advertise = {"127.0.0.1", free_udp_port()};
        ASSERT_TRUE(server_nodes_start(config));
        own_endpoint = config.node_advertise;
    }
    void TearDown() override {
        set_server_limits(ServerLimits{});
        server_nodes_shutdown();
        enet_deinitialize();
    }

    // Services the discovery and every fake node until the condition holds or patience runs out.
    bool pump_until(const std::function<bool()>& condition, std::vector<FakeNode*> fakes,
                    Clock::duration patience = std::chrono::seconds(5)) {
        auto deadline = Clock::now() + patience;
        while (Clock::now() < deadline) {
            server_nodes_update();
            for (FakeNode* fake : fakes) fake->service();
            if (condition()) return true;
        }
        return false;
    }

    // The fake dials the discovery and greets it as a node called `id`.
    void join(FakeNode& fake, std::string_view id) {
        ENetAddress address{};
        enet_address_set_host_ip(&address, "127.0.0.1");
        address.port = own_endpoint.port;
        fake.peer = enet_host_connect(fake.host, &address, 2, 0);
        ASSERT_TRUE(pump_until([&] { return fake.count_of(NODE_PACKET_TYPE::HELLO) == 1; }, {&fake}));
        fake.send(hello(1, id, "127.0.0.1", fake.port()));
        ASSERT_TRUE(pump_until([&] { return fake.count_of(NODE_PACKET_TYPE::MEMBERSHIP) == 1; }, {&fake}));
    }

    Cluster_Endpoint own_endpoint;
};

TEST_F(NodeDiscoveryTest, AcceptedHelloMakesTheNodeLiveAndIsAnsweredWithTheMembership) {
    LogCapture log;
    FakeNode beta;
    join(beta, "beta");

    ServerNode* node = server_node_find_by_id("beta");
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->connected);
    EXPECT_FALSE(node->stale);
    EXPECT_TRUE(any_line_contains(log, "Node discovery: node joined id=beta endpoint=127.0.0.1:"));

    // The answer lists this server first, then the node that just joined.
    Packet& answer = beta.received.back();
    u8 type = 0;
    std::vector<ServerNodeInfo> members;
    packet_read(answer, &type);
    ASSERT_TRUE(node_packet_read_members(answer, &members));
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].id, "alpha");
    EXPECT_EQ(members[0].advertise.port, own_endpoint.port);
    EXPECT_EQ(members[1].id, "beta");
    EXPECT_EQ(members[1].advertise.port, beta.port());
}

TEST_F(NodeDiscoveryTest, MessagesBeforeAnAcceptedHelloCountForNothing) {
    FakeNode stranger;
    FakeNode gamma;
    ENetAddress address{};
    enet_address_set_host_ip(&address, "127.0.0.1");
    address.port = own_endpoint.port;
    stranger.peer = enet_host_connect(stranger.host, &address, 2, 0);
    ASSERT_TRUE(pump_until([&] { return stranger.count_of(NODE_PACKET_TYPE::HELLO) == 1; }, {&stranger}));

    LogCapture log;
    stranger.send(membership({{"gamma", {"127.0.0.1", gamma.port()}}}));
    stranger.send(heartbeat("stranger"));
    // A list is not even read: one that could not be would say so.
    Packet unreadable;
    packet_write(unreadable, NODE_PACKET_TYPE::MEMBERSHIP);
    packet_write(unreadable, s64{4097});
    stranger.send(unreadable);
    // A HELLO cut short is the marker that everything sent before it has been handled.
    stranger.send(truncated(hello(1, "stranger", "127.0.0.1", stranger.port()), 5));
    ASSERT_TRUE(pump_until([&] { return any_line_contains(log, "Dropping malformed node packet type=HELLO"); },
                           {&stranger, &gamma}));
    EXPECT_EQ(server_node_find_by_id("gamma"), nullptr);
    EXPECT_EQ(server_node_find_by_id("stranger"), nullptr);
    EXPECT_EQ(gamma.connects, 0);
    EXPECT_FALSE(stranger.disconnected);
    EXPECT_FALSE(any_line_contains(log, "type=MEMBERSHIP"));
    EXPECT_TRUE(any_line_contains(log, "dropped 1 messages (the last a MEMBERSHIP) from 127.0.0.1:"));
}

// No node message is longer than a full membership list: a longer packet is not reassembled, let
// alone handed over, whoever sends it.
TEST_F(NodeDiscoveryTest, APacketLongerThanAnyNodeMessageIsNotTaken) {
    FakeNode stranger;
    ENetAddress address{};
    enet_address_set_host_ip(&address, "127.0.0.1");
    address.port = own_endpoint.port;
    stranger.peer = enet_host_connect(stranger.host, &address, 2, 0);
    ASSERT_TRUE(pump_until([&] { return stranger.count_of(NODE_PACKET_TYPE::HELLO) == 1; }, {&stranger}));
    LogCapture log;
    Packet huge;
    packet_write(huge, NODE_PACKET_TYPE::MEMBERSHIP);
    const std::vector<u8> filler(2 << 20, 0);
    pw_bytes(huge, filler.data(), static_cast<s64>(filler.size()));
    stranger.send(huge);
    stranger.send(truncated(hello(1, "stranger", "127.0.0.1", stranger.port()), 5));
    ASSERT_TRUE(pump_until(
        [&] { return stranger.disconnected || any_line_contains(log, "Dropping malformed node packet type=HELLO"); },
        {&stranger}, std::chrono::seconds(20)));
    EXPECT_FALSE(any_line_contains(log, "MEMBERSHIP"));
}

TEST_F(NodeDiscoveryTest, RefusedHellosDisconnectAndLeaveNoRecord) {
    struct Case {
        const char* what;
        u16 version;
        std::string id;
        std::string host;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"another protocol version", 2, "beta", "127.0.0.1", "rejecting node beta with protocol version 2"},
        {"this server's own id", 1, "alpha", "127.0.0.1", "rejecting duplicate/self node id alpha"},
        {"an id the configuration would refuse", 1, "no spaces allowed", "127.0.0.1",
         "rejecting node no spaces allowed"},
        // A name would be looked up on the main thread whenever the node is dialled again.
        {"a host name", 1, "beta", "localhost", "rejecting node beta with endpoint localhost:"},
        {"a host of 256 bytes", 1, "beta", std::string(256, '7'), "rejecting node beta with endpoint 777"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        FakeNode fake;
        ENetAddress address{};
        enet_address_set_host_ip(&address, "127.0.0.1");
        address.port = own_endpoint.port;
        fake.peer = enet_host_connect(fake.host, &address, 2, 0);
        ASSERT_TRUE(pump_until([&] { return fake.count_of(NODE_PACKET_TYPE::HELLO) == 1; }, {&fake}));
        fake.send(hello(c.version, c.id, c.host, fake.port()));
        ASSERT_TRUE(pump_until([&] { return fake.disconnected; }, {&fake}));
        EXPECT_TRUE(any_line_contains(log, c.line));
        EXPECT_EQ(fake.count_of(NODE_PACKET_TYPE::MEMBERSHIP), 0);
    }
    EXPECT_EQ(server_node_find_by_id("beta"), nullptr);
}

TEST_F(NodeDiscoveryTest, MembershipDialsEachListedNodeOnce) {
    ServerLimits limits;
    limits.node_membership_merge_interval_s = 1e-9;  // every list is merged
    set_server_limits(limits);
    FakeNode beta;
    FakeNode gamma;
    join(beta, "beta");

    beta.send(membership({{"gamma", {"127.0.0.1", gamma.port()}}, {"alpha", own_endpoint}, {"", {"127.0.0.1", 9}}}));
    ASSERT_TRUE(pump_until([&] { return gamma.connects == 1; }, {&beta, &gamma}));
    ASSERT_NE(server_node_find_by_id("gamma"), nullptr);

    // The list again: the dial in progress is not repeated.
    beta.send(membership({{"gamma", {"127.0.0.1", gamma.port()}}}));
    LogCapture log;
    beta.send(truncated(heartbeat("beta"), 3));
    ASSERT_TRUE(pump_until([&] { return any_line_contains(log, "type=HEARTBEAT from node=beta"); }, {&beta, &gamma}));
    EXPECT_EQ(gamma.connects, 1);
}

// A peer's hosts are taken only as numeric addresses: a name is never looked up for a peer, since the
// look-up blocks the main thread, and no host longer than 255 bytes travels on in the lists this
// server sends. What is refused is reported once per node and interval, however much it sends.
TEST_F(NodeDiscoveryTest, NamesAndLongHostsFromAPeerAreNeitherKeptNorDialled) {
    ServerLimits limits;
    limits.node_membership_merge_interval_s = 1e-9;  // every list is merged
    set_server_limits(limits);
    FakeNode beta;
    FakeNode gamma;
    FakeNode delta;
    join(beta, "beta");
    LogCapture log;
    const std::vector<ServerNodeInfo> refused = {{"gamma", {"localhost", gamma.port()}},
                                                 {"far", {std::string(300, '1'), 9}},
                                                 {"nowhere", {"nowhere.invalid", 9}}};
    std::vector<ServerNodeInfo> list = refused;
    list.push_back({"delta", {"127.0.0.1", delta.port()}});
    beta.send(membership(list));
    ASSERT_TRUE(pump_until([&] { return delta.connects == 1; }, {&beta, &gamma, &delta}));
    beta.send(membership(refused));
    beta.send(truncated(heartbeat("beta"), 3));
    ASSERT_TRUE(
        pump_until([&] { return any_line_contains(log, "type=HEARTBEAT from node=beta"); }, {&beta, &gamma, &delta}));
    for (const ServerNodeInfo& entry : refused) EXPECT_EQ(server_node_find_by_id(entry.id), nullptr) << entry.id;
    EXPECT_EQ(gamma.connects, 0);
    s64 reports = 0;
    for (const std::string& line : log.lines()) {
        reports += line.find("refused 3 membership entries from node=beta") != std::string::npos;
        EXPECT_EQ(line.find("could not resolve"), std::string::npos) << line;
    }
    EXPECT_EQ(reports, 1);
}

// A count is weighed against the bytes left before the list is sized: a few bytes announcing 4096
// entries take no room for them.
TEST(NodeMembershipReader, ACountTheBytesLeftCannotHoldSizesNothing) {
    Packet written;
    packet_write(written, s64{packet_count_limit});
    node_packet_write_info(written, {"beta", {"127.0.0.1", 1}});
    Packet packet = packet_from_bytes(packet_bytes(written));
    std::vector<ServerNodeInfo> members;
    EXPECT_FALSE(node_packet_read_members(packet, &members));
    EXPECT_TRUE(packet.failed);
    EXPECT_EQ(members.capacity(), 0u);
}

// Unreadable lists merge nothing, and however many come, a connection's are logged once per
// interval: the heartbeat after them marks them handled.
TEST_F(NodeDiscoveryTest, MalformedMembershipMergesNothing) {
    ServerLimits limits;
    limits.node_membership_merge_interval_s = 1e-9;  // every list is merged
    set_server_limits(limits);
    FakeNode beta;
    FakeNode gamma;
    join(beta, "beta");
    ServerNode* node = server_node_find_by_id("beta");
    ASSERT_NE(node, nullptr);
    LogCapture log;
    Packet bad;
    packet_write(bad, NODE_PACKET_TYPE::MEMBERSHIP);
    packet_write(bad, s64{4097});
    Packet cut = membership({{"gamma", {"127.0.0.1", gamma.port()}}, {"delta", {"127.0.0.1", 9}}});
    for (int i = 0; i < 8; ++i) {
        beta.send(bad);
        beta.send(truncated(cut, cut.count - 1));
    }
    const f64 seen = node->last_seen;
    beta.send(heartbeat("beta"));
    ASSERT_TRUE(pump_until([&] { return node->last_seen > seen; }, {&beta, &gamma}));
    s64 lines = 0;
    for (const std::string& line : log.lines())
        lines += line.find("type=MEMBERSHIP from node=beta") != std::string::npos;
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(server_node_find_by_id("gamma"), nullptr);
    EXPECT_EQ(gamma.connects, 0);
}

// A node sends its list once, in answer to a HELLO: on one connection a list is merged at most once
// per interval, and one that comes sooner is dropped unread, since merging one costs thousands of
// look-ups and dials.
TEST_F(NodeDiscoveryTest, ListsSentAgainSoonAfterAreNotMerged) {
    FakeNode beta;
    join(beta, "beta");
    ServerNode* node = server_node_find_by_id("beta");
    ASSERT_NE(node, nullptr);
    LogCapture log;
    beta.send(membership({{"gamma", {"127.0.0.1", 9}}}));
    beta.send(membership({{"delta", {"127.0.0.1", 10}}}));
    beta.send(membership({{"epsilon", {"127.0.0.1", 11}}}));
    ASSERT_TRUE(pump_until([&] { return server_node_find_by_id("gamma") != nullptr; }, {&beta}));
    const f64 seen = node->last_seen;
    beta.send(heartbeat("beta"));
    ASSERT_TRUE(pump_until([&] { return node->last_seen > seen; }, {&beta}));
    EXPECT_EQ(server_node_find_by_id("delta"), nullptr);
    EXPECT_EQ(server_node_find_by_id("epsilon"), nullptr);
    EXPECT_TRUE(any_line_contains(log, "dropped 1 membership lists from node=beta"));
}

// HELLOs sent again on one connection are answered with the list at most once per interval; the
// first, at the join, was answered.
TEST_F(NodeDiscoveryTest, HellosSentAgainAreNotEachAnsweredWithTheMembership) {
    FakeNode beta;
    join(beta, "beta");
    LogCapture log;
    for (int i = 0; i < 16; ++i) beta.send(hello(1, "beta", "127.0.0.1", beta.port()));
    beta.send(pack_node_rpc_debug_ping("after the hellos"));
    ASSERT_TRUE(pump_until([&] { return any_line_contains(log, "after the hellos"); }, {&beta}));
    // A heartbeat sent after them follows every answer they had on the one ordered channel.
    const s64 heartbeats = beta.count_of(NODE_PACKET_TYPE::HEARTBEAT);
    ASSERT_TRUE(pump_until([&] { return beta.count_of(NODE_PACKET_TYPE::HEARTBEAT) > heartbeats; }, {&beta}));
    EXPECT_EQ(beta.count_of(NODE_PACKET_TYPE::MEMBERSHIP), 1);
}

// A frame services at most its share of the node port's events; the rest wait for the next frames.
TEST_F(NodeDiscoveryTest, AFrameServicesABoundedNumberOfNodeEvents) {
    ServerLimits limits;
    limits.node_events_per_frame = 4;
    set_server_limits(limits);
    FakeNode beta;
    join(beta, "beta");
    LogCapture log;
    // Small enough to travel together, so that one receive takes them all.
    for (int i = 0; i < 20; ++i) beta.send(pack_node_rpc_debug_ping("ping " + std::to_string(i)));
    auto pings = [&] {
        s64 count = 0;
        for (const std::string& line : log.lines())
            count += line.find("Node RPC debug ping from beta") != std::string::npos;
        return count;
    };
    s64 most_in_a_frame = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (pings() < 20 && Clock::now() < deadline) {
        beta.service();
        const s64 before = pings();
        server_nodes_update();
        most_in_a_frame = std::max(most_in_a_frame, pings() - before);
    }
    EXPECT_EQ(pings(), 20);
    EXPECT_EQ(most_in_a_frame, 4);
}

TEST_F(NodeDiscoveryTest, SilentNodeTurnsStaleOnceAndHeartbeatRevivesIt) {
    FakeNode beta;
    join(beta, "beta");
    ServerNode* node = server_node_find_by_id("beta");
    ASSERT_NE(node, nullptr);

    // The fake sends no heartbeat, so ten seconds after its HELLO the node falls silent.
    LogCapture log;
    ASSERT_TRUE(pump_until([&] { return node->stale; }, {&beta}, std::chrono::seconds(20)));
    server_nodes_update();
    s64 stale_lines = 0;
    for (const std::string& line : log.lines()) stale_lines += line.find("node stale id=beta.") != std::string::npos;
    EXPECT_EQ(stale_lines, 1);
    EXPECT_TRUE(node->stale);
    EXPECT_TRUE(node->connected);
    EXPECT_EQ(server_node_collect_membership().size(), 1u);

    beta.send(heartbeat("beta"));
    ASSERT_TRUE(pump_until([&] { return !node->stale; }, {&beta}));
}

TEST_F(NodeDiscoveryTest, DisconnectMarksTheNodeLostAndRequestsNeedALiveNode) {
    FakeNode beta;
    join(beta, "beta");
    LogCapture log;
    beta.send(pack_node_rpc_debug_ping("hello there"));
    ASSERT_TRUE(
        pump_until([&] { return any_line_contains(log, "Node RPC debug ping from beta: hello there"); }, {&beta}));

    enet_peer_disconnect(beta.peer, 0);
    ServerNode* node = server_node_find_by_id("beta");
    ASSERT_TRUE(pump_until([&] { return !node->connected; }, {&beta}));
    EXPECT_TRUE(node->stale);
    EXPECT_EQ(node->peer, nullptr);
    EXPECT_TRUE(any_line_contains(log, "Node discovery: node disconnected id=beta."));
}

TEST_F(NodeDiscoveryTest, AFullNodeListStaysReadableAndMakesRoomForANewcomer) {
    for (std::size_t i = 0; server_node_discovery().nodes.size() < server_node_limit; ++i) {
        ASSERT_NE(server_node_get_or_add("n" + std::to_string(i), {"10.0.0.1", static_cast<u16>(i + 1)}), nullptr);
    }
    // No record is connected or dialled: the first gives way.
    ServerNode* newcomer = server_node_get_or_add("one-more", {"10.0.0.2", 1});
    ASSERT_NE(newcomer, nullptr);
    EXPECT_EQ(server_node_discovery().nodes.size(), server_node_limit);
    EXPECT_EQ(server_node_find_by_id("n0"), nullptr);
    EXPECT_EQ(server_node_find_by_endpoint({"10.0.0.1", 1}), nullptr);
    EXPECT_EQ(server_node_find_by_id("one-more"), newcomer);
    EXPECT_EQ(server_node_find_by_endpoint({"10.0.0.2", 1}), newcomer);

    Packet sent;
    node_packet_write_members(sent, server_node_collect_membership());
    std::vector<ServerNodeInfo> members;
    ASSERT_TRUE(node_packet_read_members(sent, &members));
    EXPECT_EQ(members.size(), static_cast<std::size_t>(packet_count_limit));
    EXPECT_EQ(members.front().id, "alpha");
}

TEST_F(NodeDiscoveryTest, NodesThatNeverAnswerCannotKeepALaterNodeOut) {
    FakeNode beta;
    join(beta, "beta");
    std::vector<ServerNodeInfo> silent;
    for (u16 i = 0; i < server_node_limit; ++i) {
        silent.push_back({"silent-" + std::to_string(i), {"127.0.0.1", static_cast<u16>(20000 + i)}});
    }
    // The reply to a truncated HELLO marks the list as merged.
    LogCapture log;
    beta.send(membership(silent));
    beta.send(truncated(hello(1, "beta", "127.0.0.1", beta.port()), 5));
    ASSERT_TRUE(
        pump_until([&] { return any_line_contains(log, "Dropping malformed node packet type=HELLO"); }, {&beta}));
    ASSERT_EQ(server_node_discovery().nodes.size(), server_node_limit);

    FakeNode gamma;
    join(gamma, "gamma");
    ServerNode* node = server_node_find_by_id("gamma");
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->connected);
    // Beta, which holds a connection, kept its record.
    ServerNode* kept = server_node_find_by_id("beta");
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->connected);
}

// Seeds may be names, looked up as they are dialled; a look-up that fails holds a dial's place until
// the next pass, so that seeds that never resolve cannot make a pass wait on the resolver for every
// one of them.
TEST(NodeDiscoverySeeds, FailedLookUpsCountAgainstTheDialLimit) {
    ASSERT_EQ(enet_initialize(), 0);
    LogCapture log;
    ServerConfig config;
    config.node_id = "alpha";
    config.node_advertise = {"127.0.0.1", free_udp_port()};
    // Names that the resolver refuses at once, so that the test does not wait on a name server.
    for (u16 i = 0; i < 100; ++i) config.node_seeds.push_back({"no such seed " + std::to_string(i), 4000});
    ASSERT_TRUE(server_nodes_start(config));
    s64 lookups = 0;
    for (const std::string& line : log.lines()) lookups += line.find("could not resolve seed") != std::string::npos;
    EXPECT_EQ(lookups, static_cast<s64>(server_node_dial_limit));
    server_nodes_shutdown();
    enet_deinitialize();
}

TEST(NodeDiscoverySingle, WithoutAnAdvertiseEndpointNothingIsHosted) {
    LogCapture log;
    ServerConfig config;
    ASSERT_TRUE(server_nodes_start(config));
    EXPECT_EQ(server_node_discovery().node_host, nullptr);
    EXPECT_FALSE(server_node_connect_endpoint({"127.0.0.1", 9}, 100.0));
    server_nodes_update();
    server_nodes_shutdown();
    EXPECT_TRUE(any_line_contains(log, "single-node server (no node advertise endpoint configured)."));
}

}  // namespace
