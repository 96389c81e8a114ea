// The front end and the send primitives over real loopback connections: a client host the test
// creates on an ephemeral port, serviced in the test's own thread, with recording handlers in place
// of the server's own.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/packet/packet.h"
#include "engine/packet/protocol.h"
#include "engine/packet/serializer.h"
#include "game/server_limits.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "targets/server/adapters/network/client_budget.h"
#include "targets/server/adapters/network/frame_temporary_storage.h"
#include "targets/server/adapters/network/network_front_end.h"
#include "targets/server/adapters/network/network_peer.h"
#include "targets/server/adapters/network/player_sessions.h"
#include "targets/server/adapters/network/server_context.h"
#include "targets/server/adapters/network/server_send.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_client.h"

namespace {

using Bytes = std::vector<u8>;

// What a handler saw: which handler, from which peer, and the bytes after the type byte.
struct Dispatched {
    std::string handler;
    ENetPeer* peer = nullptr;
    Bytes rest;
};

std::vector<Dispatched> dispatched;
s64 logouts = 0;
ENetPeer* peer_to_throw_out = nullptr;

Bytes rest_of(const Packet& packet) {
    const std::span<const u8> bytes = packet_bytes(packet);
    return {bytes.begin() + packet.cursor, bytes.end()};
}

// A login request is a counted user name here, read as the real handler reads it.
void record_login(Packet& packet, ENetPeer* peer) {
    const Bytes rest = rest_of(packet);
    std::string name;
    packet_read(packet, &name);
    if (server_packet_failed(packet, peer, PACKET_TYPE::LOGIN_REQUEST)) return;
    dispatched.push_back({"login", peer, rest});
    // What a world reset does to every player's connection.
    if (peer_to_throw_out != nullptr) enet_peer_disconnect(peer_to_throw_out, 0);
}
void record_rpc(Packet& packet, ENetPeer* peer) {
    dispatched.push_back({"rpc", peer, rest_of(packet)});
}
// The probe: a debug query of "?" is answered with a snapshot of "?".
const Bytes probe_message{7, '?'};
const Bytes probe_answer{8, '?'};

void record_debug_query(ENetPeer* peer, Packet& packet) {
    const Bytes rest = rest_of(packet);
    if (rest == Bytes{'?'}) {
        server_send_packet(peer, packet_from_bytes(probe_answer));
        return;
    }
    dispatched.push_back({"debug", peer, rest});
}
void record_replication(Packet& packet) {
    dispatched.push_back({"replication", nullptr, rest_of(packet)});
    handle_replication(packet);
}
void count_logout(ENetPeer*) {
    ++logouts;
}

Bytes login_request(std::string_view name) {
    Packet packet;
    packet_write(packet, PACKET_TYPE::LOGIN_REQUEST);
    packet_write(packet, name);
    const std::span<const u8> bytes = packet_bytes(packet);
    return {bytes.begin(), bytes.end()};
}

class NetworkFrontEndTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(enet_initialize(), 0);
        ENetAddress address{};
        enet_address_set_host_ip(&address, "127.0.0.1");
        host = enet_host_create(&address, 32, 2, 0, 0);
        ASSERT_NE(host, nullptr);
        bound_client_host(host);
        set_server_client_host(host);
        server_network_handlers() = {record_login, count_logout, record_rpc, record_debug_query, record_replication};
        dispatched.clear();
        logouts = 0;
        peer_to_throw_out = nullptr;
    }
    void TearDown() override {
        server_network_handlers() = {};
        set_server_limits(ServerLimits{});
        process_server_commands();
        end_of_frame();
        reset_client_budgets();
        reset_server_player_sessions();
        deinit_authoritative_players();
        set_server_client_host(nullptr);
        enet_host_destroy(host);
    }

    // The receive phase: every pending event into the front end, new peers noted in order.
    void receive() {
        ENetEvent event;
        for (u32 wait = 1; enet_host_service(host, &event, wait) > 0; wait = 0) {
            if (event.type == ENET_EVENT_TYPE_CONNECT) server_peers.push_back(event.peer);
            process_network(event);
        }
    }
    void frame() {
        receive();
        process_server_commands();
        enet_host_flush(host);
        end_of_frame();
    }
    TestTurn frames() {
        return [this] { frame(); };
    }
    TestTurn receive_only() {
        return [this] { receive(); };
    }
    u16 port() const { return host->address.port; }

    // Connects a client and returns the server's peer for it.
    ENetPeer* connect(TestClient& client) {
        const std::size_t before = server_peers.size();
        EXPECT_TRUE(client.connect(port(), frames()));
        EXPECT_TRUE(wait_until([&] { return server_peers.size() > before; }, frames()));
        return server_peers.empty() ? nullptr : server_peers.back();
    }

    // Everything the client got before the answer to a probe sent now: a reliable channel delivers
    // in order, so nothing sent to the client before the probe's answer is missed.
    std::vector<Bytes> received_through_probe(TestClient& client) {
        EXPECT_TRUE(client.send(probe_message));
        EXPECT_TRUE(wait_until([&] { return std::ranges::find(client.inbox(), probe_answer) != client.inbox().end(); },
                               [&] {
                                   client.poll();
                                   frame();
                               }));
        std::vector<Bytes> got = client.inbox();
        client.clear_inbox();
        got.pop_back();
        return got;
    }

    ENetHost* host = nullptr;
    std::vector<ENetPeer*> server_peers;
};

bool logged(const LogCapture& log, std::string_view text) {
    return std::ranges::any_of(log.lines(),
                               [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

s64 lines_with(const LogCapture& log, std::string_view text) {
    return std::ranges::count_if(log.lines(),
                                 [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

TEST_F(NetworkFrontEndTest, UnreadableMessagesGetTheErrorMessageOrAWarningAndNothingElse) {
    // Every refused message gets its own line here, so that each one's line can be read.
    ServerLimits limits;
    limits.bound_log_interval_s = 0;
    set_server_limits(limits);
    Bytes oversized_login{2};
    const s64 count = 5000;
    oversized_login.insert(oversized_login.end(), reinterpret_cast<const u8*>(&count),
                           reinterpret_cast<const u8*>(&count) + sizeof(count));
    struct Case {
        const char* what;
        Bytes message;
        std::vector<Bytes> answers;
        std::vector<std::string> warnings;
    };
    const std::vector<Case> cases = {
        {"empty message", {}, {{1, 1, 0}}, {"(empty, type NONE)"}},
        {"login name count out of range", oversized_login, {{1, 1, 2}}, {"(malformed, type LOGIN_REQUEST)"}},
        {"login cut short", {2, 3, 0}, {{1, 1, 2}}, {"(malformed, type LOGIN_REQUEST)"}},
        {"replication without its type", {4}, {}, {"(malformed, type REPLICATION)"}},
        {"replication update without its object type", {4, 2}, {}, {"(malformed, type REPLICATION)"}},
        {"replication upsert", {4, 1}, {}, {}},
        {"replication update", {4, 2, 9}, {}, {}},
        {"input of any length", {5, 1, 2, 3}, {}, {}},
        {"server-to-client and unknown types", {200, 1}, {}, {}},
    };
    TestClient client;
    connect(client);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        ASSERT_TRUE(client.send(c.message));
        EXPECT_EQ(received_through_probe(client), c.answers);
        // One refused message, one line.
        for (const std::string& warning : c.warnings) EXPECT_EQ(lines_with(log, warning), 1) << warning;
        if (c.warnings.empty()) {
            EXPECT_FALSE(logged(log, "sent a refused message"));
        }
    }
    EXPECT_TRUE(client.connected());
}

TEST_F(NetworkFrontEndTest, QueuedMessagesDispatchInArrivalOrderByType) {
    TestClient client;
    ENetPeer* peer = connect(client);
    const std::vector<Bytes> messages = {
        login_request("a"), {9, 'b'}, {5, 'x'}, {7, 'c'}, {0}, {1}, {3}, {6}, {8}, {10}, {11}, {4, 1}, {9, 'd'},
    };
    for (const Bytes& message : messages) ASSERT_TRUE(client.send(message));
    ASSERT_TRUE(wait_until([&] { return queued_server_packets().size() == messages.size(); }, receive_only()));
    EXPECT_TRUE(dispatched.empty());
    process_server_commands();
    EXPECT_TRUE(queued_server_packets().empty());

    std::vector<std::string> handlers;
    handlers.reserve(dispatched.size());
    for (const Dispatched& d : dispatched) handlers.push_back(d.handler);
    EXPECT_EQ(handlers, (std::vector<std::string>{"login", "rpc", "debug", "replication", "rpc"}));
    EXPECT_EQ(dispatched[0].peer, peer);
    EXPECT_EQ(dispatched[1].rest, Bytes{'b'});
    EXPECT_EQ(dispatched[2].rest, Bytes{'c'});
    EXPECT_EQ(dispatched[4].rest, Bytes{'d'});
}

TEST_F(NetworkFrontEndTest, MessagesOfAGoneConnectionReachNoHandler) {
    // Sent, then disconnected, within one receive phase: the logout comes before the dispatch.
    {
        TestClient leaving;
        connect(leaving);
        ASSERT_TRUE(leaving.send(login_request("gone")));
        ASSERT_TRUE(leaving.disconnect(receive_only()));
        ASSERT_TRUE(wait_until([] { return logouts == 1; }, receive_only()));
        process_server_commands();
        EXPECT_TRUE(dispatched.empty());
    }
    // A later connection in the same peer slot is served.
    TestClient next;
    ENetPeer* peer = connect(next);
    ASSERT_TRUE(next.send(login_request("next")));
    ASSERT_TRUE(wait_until([] { return dispatched.size() == 1; }, frames()));
    EXPECT_EQ(dispatched[0].peer, peer);

    // Thrown out during the dispatch (as a world reset throws out every player): its queued
    // message is dropped.
    TestClient thrown_out;
    peer_to_throw_out = connect(thrown_out);
    dispatched.clear();
    ASSERT_TRUE(next.send(login_request("first")));
    ASSERT_TRUE(wait_until([] { return queued_server_packets().size() == 1; }, receive_only()));
    ASSERT_TRUE(thrown_out.send(login_request("second")));
    ASSERT_TRUE(wait_until([] { return queued_server_packets().size() == 2; }, receive_only()));
    process_server_commands();
    ASSERT_EQ(dispatched.size(), 1u);
    EXPECT_EQ(dispatched[0].peer, peer);
}

TEST_F(NetworkFrontEndTest, MessagesQueuedBeforeTheEndOfFrameAreNotDispatchedAfterIt) {
    TestClient client;
    connect(client);
    ASSERT_TRUE(client.send(Bytes{9, 1}));
    ASSERT_TRUE(wait_until([] { return !queued_server_packets().empty(); }, receive_only()));
    end_of_frame();
    process_server_commands();
    EXPECT_TRUE(dispatched.empty());
}

// An RPC message that carries its place in the client's stream.
Bytes numbered(s64 i) {
    return {9, static_cast<u8>(i & 0xFF), static_cast<u8>(i >> 8), 0xAB};
}
s64 number_of(const Dispatched& d) {
    return d.rest[0] | (d.rest[1] << 8);
}

TEST_F(NetworkFrontEndTest, AClientOverItsBudgetWaitsInOrderWhileAnotherIsServed) {
    TestClient flooder, player;
    ENetPeer* flooder_peer = connect(flooder);
    ENetPeer* player_peer = connect(player);
    const s64 count = 3 * server_limits().client_messages_per_frame + 5;
    for (s64 i = 0; i < count; ++i) ASSERT_TRUE(flooder.send(numbered(i)));
    ASSERT_TRUE(player.send(Bytes{9, 'p'}));
    ASSERT_TRUE(wait_until([&] { return std::cmp_equal(queued_server_packets().size(), count + 1); },
                           [&] {
                               flooder.poll();
                               player.poll();
                               receive();
                           }));
    LogCapture log;
    std::vector<s64> served;
    for (s64 dispatch = 0; dispatch < 4; ++dispatch) {
        process_server_commands();
        s64 of_flooder = 0;
        for (const Dispatched& d : dispatched) {
            if (d.peer == player_peer) {
                EXPECT_EQ(dispatch, 0) << "the player waits behind nobody";
                continue;
            }
            ASSERT_EQ(d.peer, flooder_peer);
            served.push_back(number_of(d));
            ++of_flooder;
        }
        EXPECT_EQ(of_flooder, dispatch < 3 ? server_limits().client_messages_per_frame : 5) << dispatch;
        dispatched.clear();
    }
    ASSERT_EQ(std::ssize(served), count);
    for (s64 i = 0; i < count; ++i) EXPECT_EQ(served[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(lines_with(log, "client_messages_per_frame"), 1);
    EXPECT_TRUE(flooder.connected());
}

TEST_F(NetworkFrontEndTest, AClientWhoseBacklogWouldOverflowIsDisconnected) {
    TestClient flooder;
    connect(flooder);
    const s64 count = server_limits().client_messages_per_frame + server_limits().client_backlog_messages + 10;
    for (s64 i = 0; i < count; ++i) ASSERT_TRUE(flooder.send(numbered(i)));
    ASSERT_TRUE(wait_until([&] { return std::cmp_equal(queued_server_packets().size(), count); },
                           [&] {
                               flooder.poll();
                               receive();
                           }));
    LogCapture log;
    process_server_commands();
    EXPECT_EQ(std::ssize(dispatched), server_limits().client_messages_per_frame);
    EXPECT_EQ(lines_with(log, "Disconnecting client"), 1);
    // Logged out at once: the player may come back before the old connection has ended.
    EXPECT_EQ(logouts, 1);
    ASSERT_TRUE(wait_until([&] { return !flooder.connected(); },
                           [&] {
                               flooder.poll();
                               frame();
                           }));
    // What waited went with the connection.
    EXPECT_EQ(std::ssize(dispatched), server_limits().client_messages_per_frame);
}

// The costly kinds spend an allowance that refills by the second: past its burst they wait, and
// the client's later messages wait behind them. Connecting again fills no allowance.
TEST_F(NetworkFrontEndTest, CostlyMessagesWaitForTheirAllowanceInOrder) {
    struct Case {
        const char* what;
        Bytes message;
        s64 burst;
    };
    // An area request is charged by its tiles: a whole chunk sown is 1,024 of them, a stockpile
    // there (its end corner outside it) 961.
    const auto area = [](u8 id, world_tile start, world_tile end) {
        Packet packet;
        packet_write(packet, PACKET_TYPE::RPC);
        packet_write(packet, u16{id});
        packet_write(packet, start);
        packet_write(packet, end);
        return Bytes(packet_bytes(packet).begin(), packet_bytes(packet).end());
    };
    const f64 area_burst = server_limits().area_tiles_per_burst;
    for (const Case& c :
         {Case{"debug query", {7, 1}, static_cast<s64>(server_limits().debug_queries_per_burst)},
          Case{"elf spawn", {9, 29, 0, 5}, static_cast<s64>(server_limits().entity_spawns_per_burst)},
          Case{"entity spawn", {9, 30, 0, 5}, static_cast<s64>(server_limits().entity_spawns_per_burst)},
          Case{"contract proposal", {9, 19, 0, 5}, static_cast<s64>(server_limits().contract_proposals_per_burst)},
          Case{"whole-chunk sowing", area(34, {0, 0}, {31, 31}), static_cast<s64>(area_burst / 1024)},
          Case{"whole-chunk stockpile", area(32, {31, 31}, {0, 0}), static_cast<s64>(area_burst / 961)}}) {
        SCOPED_TRACE(c.what);
        reset_client_budgets();
        TestClient client;
        connect(client);
        dispatched.clear();
        for (s64 i = 0; i < c.burst + 2; ++i) ASSERT_TRUE(client.send(c.message));
        ASSERT_TRUE(client.send(Bytes{9, 'z'}));
        ASSERT_TRUE(wait_until([&] { return std::cmp_equal(queued_server_packets().size(), c.burst + 3); },
                               [&] {
                                   client.poll();
                                   receive();
                               }));
        process_server_commands();
        EXPECT_EQ(std::ssize(dispatched), c.burst);
        process_server_commands();
        EXPECT_EQ(std::ssize(dispatched), c.burst);
        ASSERT_TRUE(client.disconnect(frames()));

        // The same address on a new connection finds the allowance as it was left.
        TestClient again;
        connect(again);
        ASSERT_TRUE(again.send(c.message));
        ASSERT_TRUE(again.send(Bytes{9, 'z'}));
        ASSERT_TRUE(wait_until([&] { return queued_server_packets().size() == 2; },
                               [&] {
                                   again.poll();
                                   receive();
                               }));
        dispatched.clear();
        process_server_commands();
        EXPECT_TRUE(dispatched.empty());
        ASSERT_TRUE(wait_until([&] { return dispatched.size() == 2; }, frames()));
        EXPECT_EQ(dispatched.back().rest, Bytes{'z'});
        ASSERT_TRUE(again.disconnect(frames()));
    }
}

// Answers are charged by their bytes once sent: a client whose answers have spent its allowance is
// served nothing more, in order, until it refills, while another client is served.
TEST_F(NetworkFrontEndTest, AnswersSpendTheirClientsAllowanceByTheirBytes) {
    ServerLimits limits;
    // The probe's answer is 2 bytes, and its overhead: room for two and a little more.
    limits.answer_bytes_per_burst = static_cast<f64>(2 * (2 + client_answer_overhead_bytes) + 1);
    limits.answer_bytes_per_s = 0.001;
    set_server_limits(limits);
    TestClient client, other;
    ENetPeer* client_peer = connect(client);
    // Not logged in, a client spends its address's allowances: the other speaks from another.
    ASSERT_TRUE(other.connect_from(test_loopback_address(2), port(), frames()));
    ASSERT_TRUE(wait_until([&] { return server_peers.size() == 2; }, frames()));
    ENetPeer* other_peer = server_peers.back();
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(client.send(probe_message));
    ASSERT_TRUE(client.send(Bytes{9, 'z'}));
    ASSERT_TRUE(other.send(probe_message));
    ASSERT_TRUE(other.send(Bytes{9, 'o'}));
    ASSERT_TRUE(wait_until([&] { return queued_server_packets().size() == 8; },
                           [&] {
                               client.poll();
                               other.poll();
                               receive();
                           }));
    LogCapture log;
    process_server_commands();
    // The third answer takes the allowance below nothing; two probes and the request wait.
    EXPECT_EQ(client_budget(client_peer).backlog.size(), 3u);
    ASSERT_EQ(dispatched.size(), 1u);
    EXPECT_EQ(dispatched[0].peer, other_peer);
    process_server_commands();
    EXPECT_EQ(dispatched.size(), 1u);
    EXPECT_EQ(lines_with(log, "answer_bytes_per_s"), 1);

    limits.answer_bytes_per_s = 1e9;
    set_server_limits(limits);
    process_server_commands();
    ASSERT_EQ(dispatched.size(), 2u);
    EXPECT_EQ(dispatched[1].rest, Bytes{'z'});
}

// An empty message waits its turn like any other: over the budget, its ERROR comes after the
// answers of everything the client sent before it, and the flood stays connected.
TEST_F(NetworkFrontEndTest, AnEmptyMessageIsAnsweredInItsPlaceBehindTheBacklog) {
    TestClient client;
    connect(client);
    const Bytes cut_login{2, 3, 0};
    const Bytes cut_login_error{1, 1, 2};
    const Bytes empty_error{1, 1, 0};
    const s64 before = 2 * server_limits().client_messages_per_frame + 7;
    for (s64 i = 0; i < before; ++i) ASSERT_TRUE(client.send(cut_login));
    ASSERT_TRUE(client.send(Bytes{}));
    ASSERT_TRUE(wait_until([&] { return std::ranges::find(client.inbox(), empty_error) != client.inbox().end(); },
                           [&] {
                               client.poll();
                               frame();
                           }));
    std::vector<Bytes> expected(static_cast<std::size_t>(before), cut_login_error);
    expected.push_back(empty_error);
    const std::size_t empty_at =
        static_cast<std::size_t>(std::ranges::find(client.inbox(), empty_error) - client.inbox().begin());
    EXPECT_EQ(empty_at, static_cast<std::size_t>(before)) << "answers that came before the empty message's";
    EXPECT_EQ(client.inbox(), expected);
    EXPECT_TRUE(client.connected());
}

// Refused messages of every kind cost one line per address per interval: the first at once, the
// next, once the interval is over, with the count of all refused meanwhile, on whichever connection
// of the address. Another address's first refusal is said at once.
TEST_F(NetworkFrontEndTest, RefusedMessagesAreLoggedOncePerAddressPerIntervalWithTheirCount) {
    ServerLimits limits;
    limits.bound_log_interval_s = 3600;
    set_server_limits(limits);
    TestClient flooder, other;
    connect(flooder);
    ASSERT_TRUE(other.bind("127.0.0.2"));
    connect(other);
    const std::vector<Bytes> refused = {{}, {2, 3, 0}, {4}, {4, 2}};
    const s64 count = 200;
    LogCapture log;
    for (s64 i = 0; i < count; ++i) ASSERT_TRUE(flooder.send(refused[static_cast<std::size_t>(i) % refused.size()]));
    ASSERT_TRUE(other.send(Bytes{2, 3, 0}));
    // Both are answered once every refused message was read (the empty and the cut logins have
    // ERRORs, the last of the flood is an unanswered replication).
    ASSERT_TRUE(wait_until(
        [&] {
            return std::cmp_equal(std::ranges::count(flooder.inbox(), Bytes{1, 1, 0}), count / 4) &&
                   std::cmp_equal(std::ranges::count(flooder.inbox(), Bytes{1, 1, 2}), count / 4) &&
                   other.inbox().size() == 1;
        },
        [&] {
            flooder.poll();
            other.poll();
            frame();
        }));
    frame();
    // The flood also meets its budget, which has a line of its own.
    EXPECT_EQ(lines_with(log, "[Warning]") - lines_with(log, "meets its bound"), 2) << "one line for each address";
    EXPECT_EQ(lines_with(log, "1 refused since the last line"), 2);

    // A new connection of the flooder's address says nothing new within the interval.
    log.clear();
    ASSERT_TRUE(flooder.disconnect(frames()));
    TestClient again;
    connect(again);
    ASSERT_TRUE(again.send(Bytes{2, 3, 0}));
    ASSERT_TRUE(wait_until([&] { return again.inbox().size() == 1; },
                           [&] {
                               again.poll();
                               frame();
                           }));
    EXPECT_FALSE(logged(log, "sent a refused message"));

    // The interval over, the address's next refusal stands for every one since its first.
    limits.bound_log_interval_s = 0;
    set_server_limits(limits);
    log.clear();
    ASSERT_TRUE(again.send(Bytes{4}));
    ASSERT_TRUE(wait_until([&] { return logged(log, "sent a refused message"); },
                           [&] {
                               again.poll();
                               frame();
                           }));
    EXPECT_EQ(lines_with(log, std::to_string(count + 1) + " refused since the last line"), 1) << log.lines().front();
    EXPECT_TRUE(again.connected());
}

// The largest message a client sends, a contract proposal of 16 terms (4,643 bytes), is read; a
// packet of a mebibyte is refused as its first fragment comes, before ENet makes room for it.
TEST_F(NetworkFrontEndTest, APacketBeyondTheClientBoundIsRefusedBeforeItIsReassembled) {
    TestClient client;
    ENetPeer* peer = connect(client);
    const Bytes largest_request(1 + 2 + 8 + 8 + 8 + 16 * 288 + 8, 9);
    ASSERT_LE(std::ssize(largest_request), server_limits().client_packet_bytes);
    ASSERT_TRUE(client.send(largest_request));
    ASSERT_TRUE(wait_until([&] { return dispatched.size() == 1; },
                           [&] {
                               client.poll();
                               frame();
                           }));
    EXPECT_EQ(dispatched[0].rest.size(), largest_request.size() - 1);

    const Bytes mebibyte(std::size_t{1} << 20, 9);
    const u32 received_before = peer->incomingDataTotal;
    ASSERT_TRUE(client.send(mebibyte));
    s64 most_waiting = 0;
    ASSERT_TRUE(wait_until([&] { return peer->incomingDataTotal - received_before >= 32 * 1024; },
                           [&] {
                               client.poll();
                               frame();
                               most_waiting = std::max(most_waiting, static_cast<s64>(peer->totalWaitingData));
                           }));
    EXPECT_LE(most_waiting, server_limits().client_waiting_data_bytes) << "bytes ENet held for the peer";
    EXPECT_EQ(dispatched.size(), 1u);
}

// A client that reads nothing is let go once the server's output to it waits unacknowledged past
// its bound, its player logged out; one that reads what it is sent keeps its connection.
TEST_F(NetworkFrontEndTest, AClientThatAcknowledgesNothingIsLetGoPastTheOutputBound) {
    ServerLimits limits;
    limits.peer_unacknowledged_output_bytes = 1 << 20;
    set_server_limits(limits);
    TestClient deaf, reader;
    ENetPeer* deaf_peer = connect(deaf);
    ENetPeer* reader_peer = connect(reader);
    const Packet reply = packet_from_bytes(Bytes(16 * 1024, 10));
    LogCapture log;
    // Half the bound each frame: the reader keeps up, the deaf client falls behind by that much.
    for (s64 round = 0; round < 8 && logouts == 0; ++round) {
        for (s64 i = 0; i < 32; ++i) {
            ASSERT_TRUE(server_send_packet(deaf_peer, reply));
            ASSERT_TRUE(server_send_packet(reader_peer, reply));
        }
        enet_host_flush(host);
        ASSERT_TRUE(wait_until([&] { return reader.inbox().size() == 32; },
                               [&] {
                                   reader.poll();
                                   receive();
                               }));
        reader.clear_inbox();
        process_server_commands();
        end_of_frame();
    }
    EXPECT_EQ(logouts, 1);
    EXPECT_EQ(lines_with(log, "of its output wait unacknowledged"), 1);
    EXPECT_NE(deaf_peer->state, ENET_PEER_STATE_CONNECTED);
    EXPECT_EQ(reader_peer->state, ENET_PEER_STATE_CONNECTED);
    EXPECT_TRUE(reader.connected());
}

Player logged_player(u64 id, bool logged_in) {
    Player player = player_defaults();
    player.id = player_id{id};
    player.username = "player" + std::to_string(id);
    player.logged_in = logged_in;
    return player;
}

TEST_F(NetworkFrontEndTest, SendsReachTheLoggedInPlayersWithASessionPeer) {
    TestClient first, second, logged_out, anonymous;
    ENetPeer* first_peer = connect(first);
    ENetPeer* second_peer = connect(second);
    ENetPeer* logged_out_peer = connect(logged_out);
    connect(anonymous);
    ASSERT_NE(add_player(logged_player(1, true)), nullptr);
    ASSERT_NE(add_player(logged_player(2, true)), nullptr);
    ASSERT_NE(add_player(logged_player(3, false)), nullptr);
    ASSERT_NE(add_player(logged_player(4, true)), nullptr);  // logged in, but without a session peer
    bind_server_player_session(player_id{1}, first_peer);
    bind_server_player_session(player_id{2}, second_peer);
    bind_server_player_session(player_id{3}, logged_out_peer);

    Packet event;
    packet_write(event, PACKET_TYPE::RPC_EVENT);
    packet_write(event, u32{0xABCD});
    const Bytes event_bytes(packet_bytes(event).begin(), packet_bytes(event).end());
    packet_broadcast(event);
    EXPECT_EQ(received_through_probe(first), std::vector<Bytes>{event_bytes});
    EXPECT_EQ(received_through_probe(second), std::vector<Bytes>{event_bytes});
    EXPECT_EQ(received_through_probe(logged_out), std::vector<Bytes>{});
    EXPECT_EQ(received_through_probe(anonymous), std::vector<Bytes>{});

    struct Case {
        u64 player;
        bool sent;
    };
    for (const Case c :
         {Case{1, true}, Case{2, true}, Case{3, false}, Case{4, false}, Case{99, false}, Case{0, false}}) {
        EXPECT_EQ(packet_send_to_player_id(event, player_id{c.player}), c.sent) << c.player;
    }
    EXPECT_EQ(received_through_probe(first), std::vector<Bytes>{event_bytes});
    EXPECT_EQ(received_through_probe(logged_out), std::vector<Bytes>{});
}

TEST_F(NetworkFrontEndTest, OnlyAcceptedSendsCountTowardsAChunkSnapshot) {
    TestClient client;
    ENetPeer* peer = connect(client);
    Packet message;
    packet_write(message, PACKET_TYPE::RPC_EVENT);
    packet_write(message, u64{7});

    s64 packets = 0, bytes = 0;
    server_context().chunk_snapshot_packet_count = &packets;
    server_context().chunk_snapshot_byte_count = &bytes;
    EXPECT_TRUE(server_send_packet(peer, message, 0));
    EXPECT_FALSE(server_send_packet(peer, message, 5));  // the host has two channels
    EXPECT_FALSE(server_send_packet(nullptr, message, 0));
    EXPECT_EQ(packets, 1);
    EXPECT_EQ(bytes, message.count);
    server_context().chunk_snapshot_packet_count = nullptr;
    server_context().chunk_snapshot_byte_count = nullptr;
    EXPECT_TRUE(server_send_packet(peer, message, 0));
    EXPECT_EQ(packets, 1);
}

// The server's installation names the object types of the packet labels, as it names every other
// header byte; a byte without a name stays a number.
TEST(NetworkHandlersInstall, PacketLabelsNameTheObjectTypes) {
    const ServerNetworkHandlers saved = server_network_handlers();
    install_server_network_handlers();
    EXPECT_EQ(log_packet_label(std::vector<u8>{0x04, 0x01, 0x01}), "REPLICATION/UPSERT/BLOCK");
    EXPECT_EQ(log_packet_label(std::vector<u8>{0x04, 0x03, 0x09}), "REPLICATION/DESTROY/TASK");
    EXPECT_EQ(log_packet_label(std::vector<u8>{0x04, 0x02, 0xFE}), "REPLICATION/UPDATE/254");
    set_packet_label_object_type_namer(nullptr);
    server_network_handlers() = saved;
}

}  // namespace
