// Login, logout, onboarding and the debug query against the real server binary, over loopback ENet,
// each server on a fresh database of its own.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/packet/packet.h"
#include "engine/packet/protocol.h"
#include "engine/platform/clock.h"
#include "game/transport/debug_game_state_snapshot.h"
#include "game/world/tile_geometry.h"
#include "targets/server/adapters/network/debug_requests.h"
#include "tests/support/client_mirror.h"
#include "tests/support/game_client.h"
#include "tests/support/server_database.h"
#include "tests/support/server_message.h"
#include "tests/support/server_process.h"
#include "tests/support/test_client.h"

namespace {

constexpr u8 rpc_event_type = 10;
constexpr u16 camera_position_snapshot_id = 3;
constexpr u16 player_login_id = 10;
constexpr u16 player_logout_id = 11;
constexpr u16 world_clock_snapshot_id = 15;
constexpr u16 save_camera_position_id = 23;
constexpr u16 debug_clear_world_id = 7;
constexpr u16 spawn_elf_id = 29;
// Generating the home chunk and its neighbours takes a moment on a loaded machine.
constexpr f64 onboarding_timeout_s = 60.0;

struct LoginReply {
    LOGIN_RESULT result = LOGIN_RESULT::NONE;
    u64 id = 0;
    f32 camera_x = 0;
    f32 camera_y = 0;
    std::size_t size = 0;
};

TestMessageMatch event(u16 id) {
    return [id](const TestMessage& m) { return m.size() >= 3 && m[0] == rpc_event_type && read_at<u16>(m, 1) == id; };
}

TestMessageMatch event_for_player(u16 id, u64 player) {
    return [id, player](const TestMessage& m) { return event(id)(m) && read_at<u64>(m, 3) == player; };
}

bool send_login(TestClient& client, std::string_view name) {
    return client.send(login_packet(name));
}

LoginReply parse_login_reply(const TestMessage& reply) {
    return LoginReply{static_cast<LOGIN_RESULT>(read_at<u8>(reply, 1)), read_at<u64>(reply, 2), read_at<f32>(reply, 10),
                      read_at<f32>(reply, 14), reply.size()};
}

std::optional<LoginReply> login(TestClient& client, std::string_view name) {
    if (!send_login(client, name)) return std::nullopt;
    const std::optional<TestMessage> reply = client.wait_for(message_of_type(to_underlying(PACKET_TYPE::LOGIN_REPLY)));
    if (!reply) return std::nullopt;
    return parse_login_reply(*reply);
}

std::optional<DebugGameStateSnapshot> debug_query(TestClient& client, s64 x0, s64 y0, s64 x1, s64 y1, u64 owner) {
    Packet packet;
    packet_write(packet, PACKET_TYPE::DEBUG_QUERY_GAME_STATE);
    for (const s64 value : {x0, y0, x1, y1}) packet_write(packet, value);
    packet_write(packet, owner);
    if (!client.send(packet)) return std::nullopt;
    const std::optional<TestMessage> reply =
        client.wait_for(message_of_type(to_underlying(PACKET_TYPE::DEBUG_GAME_STATE_SNAPSHOT)));
    if (!reply || reply->size() != 1 + sizeof(DebugGameStateSnapshot)) return std::nullopt;
    DebugGameStateSnapshot snapshot{};
    std::memcpy(&snapshot, reply->data() + 1, sizeof(snapshot));
    return snapshot;
}

template <class... Arguments>
bool send_rpc(TestClient& client, u16 id, const Arguments&... arguments) {
    Packet packet;
    packet_write(packet, PACKET_TYPE::RPC);
    packet_write(packet, id);
    (packet_write(packet, arguments), ...);
    return client.send(packet);
}

// The whole world, for counting what a player has.
std::optional<DebugGameStateSnapshot> whole_world(TestClient& client, u64 owner) {
    constexpr s64 far = s64{1} << 30;
    return debug_query(client, -far, -far, far, far, owner);
}

std::string item_name(const DebugItemEntry& entry) {
    return std::string(reinterpret_cast<const char*>(entry.item_name.data()));
}

// The goods of the starting bundle, as "name:count" lines in list order.
std::string stacks_of(const DebugGameStateSnapshot& snapshot) {
    std::string out;
    for (s64 i = 0; i < snapshot.item_count; ++i) {
        const DebugItemEntry& entry = snapshot.items[static_cast<std::size_t>(i)];
        out += item_name(entry) + ":" + std::to_string(entry.count) + "\n";
    }
    return out;
}

struct RunningServer {
    TestServer server;
    bool ready = false;

    explicit RunningServer(std::optional<std::string> database_url = std::nullopt) {
        ready = start_test_server(server, {}, std::move(database_url)) && wait_for_server_ready(server);
    }
};

// Whatever the clients sent, the server stops cleanly and logged no error.
void expect_clean_stop(RunningServer& running) {
    EXPECT_EQ(stop_test_server(running.server, SIGTERM), 0) << server_output(running.server);
    EXPECT_EQ(server_output(running.server).find("[Error]"), std::string::npos) << server_output(running.server);
}

bool connect(TestClient& client, const RunningServer& running) {
    return client.connect(running.server.port);
}

// A login of the name on a connection of its own from the address, ended after the reply; none when
// no reply came.
std::optional<LOGIN_RESULT> login_result_from(u16 port, const char* address, std::string_view name) {
    TestClient client;
    if (!client.connect_from(address, port)) return std::nullopt;
    const std::optional<LoginReply> reply = login(client, name);
    client.disconnect();
    if (!reply) return std::nullopt;
    return reply->result;
}

}  // namespace

// A newcomer gets the reply, then the clock, then its own arrival; onboarding then gives one elf
// worker and one bundle with the camera on the elf, and logging in again gives neither again. A
// camera that is not finite is ignored.
TEST(Login, NewcomerIsOnboardedOnceAcrossLogins) {
    RunningServer running;
    ASSERT_TRUE(running.ready) << server_output(running.server);
    TestClient client;
    ASSERT_TRUE(connect(client, running));

    // The reply, the clock and the arrival come in this order; wait for the last, then read the order.
    ASSERT_TRUE(send_login(client, "alice"));
    const auto position_of = [&](const TestMessageMatch& match) {
        const std::vector<TestMessage>& inbox = client.inbox();
        return static_cast<std::size_t>(std::ranges::find_if(inbox, match) - inbox.begin());
    };
    const TestMessageMatch is_reply = message_of_type(to_underlying(PACKET_TYPE::LOGIN_REPLY));
    ASSERT_TRUE(
        wait_until([&] { return position_of(event(player_login_id)) < client.inbox().size(); }, [&] { client.poll(); }))
        << server_output(running.server);
    EXPECT_LT(position_of(is_reply), position_of(event(world_clock_snapshot_id)));
    EXPECT_LT(position_of(event(world_clock_snapshot_id)), position_of(event(player_login_id)));
    const std::optional<LoginReply> reply = parse_login_reply(client.inbox()[position_of(is_reply)]);
    ASSERT_EQ(reply->result, LOGIN_RESULT::OK);
    EXPECT_EQ(reply->size, 18u);
    EXPECT_NE(reply->id, 0u);
    EXPECT_EQ(read_at<u64>(client.inbox()[position_of(event(player_login_id))], 3), reply->id);
    // The initial state holds every account's player record: the world's own (0), the development
    // account (1) and the newcomer.
    ClientMirror mirror;
    for (const TestMessage& message : client.inbox()) apply_replication_message(mirror, message);
    std::vector<u64> players;
    for (const auto& [key, object] : mirror_objects_of_type(mirror, OBJECT_TYPE::PLAYER)) players.push_back(key.id);
    EXPECT_EQ(players, (std::vector<u64>{0, 1, reply->id}));
    client.clear_inbox();

    const std::optional<TestMessage> camera =
        client.wait_for(event(camera_position_snapshot_id), {}, onboarding_timeout_s);
    ASSERT_TRUE(camera) << server_output(running.server);
    const f32 camera_x = read_at<f32>(*camera, 3);
    const f32 camera_y = read_at<f32>(*camera, 7);
    // The camera stands on the centre of the elf's tile, where the bundle lies.
    const s64 tile_x = static_cast<s64>(std::floor(camera_x / 32.0f));
    const s64 tile_y = static_cast<s64>(std::floor(camera_y / 32.0f));
    EXPECT_EQ(camera_x, static_cast<f32>(tile_x * 32 + 16));
    const std::optional<DebugGameStateSnapshot> onboarded =
        debug_query(client, tile_x, tile_y, tile_x, tile_y, reply->id);
    ASSERT_TRUE(onboarded);
    EXPECT_EQ(onboarded->elf_count, 1);
    EXPECT_EQ(stacks_of(*onboarded), "Gold:1000\nAxe:1\n");

    // A further elf worker on the elf's own tile; the bundle is not given a second time.
    ASSERT_TRUE(send_rpc(client, spawn_elf_id, tile_x, tile_y));
    std::optional<DebugGameStateSnapshot> spawned;
    EXPECT_TRUE(wait_until(
        [&] {
            spawned = debug_query(client, tile_x, tile_y, tile_x, tile_y, reply->id);
            return spawned && spawned->elf_count == 2;
        },
        {}));
    ASSERT_TRUE(spawned);
    EXPECT_EQ(stacks_of(*spawned), "Gold:1000\nAxe:1\n");

    ASSERT_TRUE(send_rpc(client, save_camera_position_id, std::numeric_limits<f32>::quiet_NaN(), 0.0f));
    ASSERT_TRUE(client.disconnect());

    TestClient again;
    ASSERT_TRUE(connect(again, running));
    const std::optional<LoginReply> second = login(again, "alice");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->result, LOGIN_RESULT::OK);
    EXPECT_EQ(second->id, reply->id);
    EXPECT_EQ(second->camera_x, camera_x);
    EXPECT_EQ(second->camera_y, camera_y);
    ASSERT_TRUE(again.wait_for(event_for_player(player_login_id, reply->id)));
    // Two round trips give the second login's starter attempt its frames.
    ASSERT_TRUE(whole_world(again, reply->id));
    const std::optional<DebugGameStateSnapshot> later = whole_world(again, reply->id);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->elf_count, 2);
    EXPECT_EQ(stacks_of(*later), "Gold:1000\nAxe:1\n");

    // The durable flag is stored with the goods, so a restarted server gives nothing again: once the
    // home chunk is back with its stored goods, there are still the two elf workers.
    const std::string flag_query = "SELECT starting_bundle_issued FROM users WHERE id = " + std::to_string(reply->id);
    EXPECT_TRUE(wait_until([&] { return sql_cell(running.server.database_url, flag_query) == "t"; }, {}));
    const std::string database_url = running.server.database_url;
    expect_clean_stop(running);

    RunningServer restarted(database_url);
    ASSERT_TRUE(restarted.ready) << server_output(restarted.server);
    // The seeded accounts' missing timetables were written by the first run, the world's own too.
    EXPECT_EQ(server_output(restarted.server).find("timetable for user id="), std::string::npos)
        << server_output(restarted.server);
    TestClient returning;
    ASSERT_TRUE(connect(returning, restarted));
    const std::optional<LoginReply> third = login(returning, "alice");
    ASSERT_TRUE(third);
    EXPECT_EQ(third->id, reply->id);
    EXPECT_EQ(third->camera_x, camera_x);
    std::optional<DebugGameStateSnapshot> restored;
    EXPECT_TRUE(wait_until(
        [&] {
            restored = whole_world(returning, reply->id);
            return restored && restored->item_count >= 2;
        },
        {}, onboarding_timeout_s))
        << server_output(restarted.server);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->elf_count, 2);
    EXPECT_EQ(stacks_of(*restored), "Gold:1000\nAxe:1\n");
    expect_clean_stop(restarted);
}

// One player speaks through one peer; names that cannot be accounts are refused without effect; a
// disconnect logs the player out for everyone and frees the name for another peer.
TEST(Login, RefusalsAndLogout) {
    RunningServer running;
    ASSERT_TRUE(running.ready) << server_output(running.server);
    TestClient first;
    TestClient second;
    ASSERT_TRUE(connect(first, running));
    ASSERT_TRUE(connect(second, running));
    const std::optional<LoginReply> alice = login(first, "alice");
    ASSERT_TRUE(alice);
    ASSERT_EQ(alice->result, LOGIN_RESULT::OK);

    const struct {
        std::string name;
        LOGIN_RESULT result;
    } refused[] = {
        {"alice", LOGIN_RESULT::ALREADY_LOGGED_IN},
        {"gaia", LOGIN_RESULT::UNKNOWN_ACCOUNT},
        {std::string(21, 'x'), LOGIN_RESULT::UNKNOWN_ACCOUNT},
        {"bad\xff", LOGIN_RESULT::UNKNOWN_ACCOUNT},
        {std::string("nul\0byte", 8), LOGIN_RESULT::UNKNOWN_ACCOUNT},
    };
    for (const auto& c : refused) {
        const std::optional<LoginReply> reply = login(second, c.name);
        ASSERT_TRUE(reply) << c.name;
        EXPECT_EQ(reply->result, c.result) << c.name;
        EXPECT_EQ(reply->size, 2u) << c.name;
    }
    // A peer that speaks for alice cannot become bob, while asking for alice again is answered OK.
    const std::optional<LoginReply> bob = login(first, "bob");
    ASSERT_TRUE(bob);
    EXPECT_EQ(bob->result, LOGIN_RESULT::ALREADY_AUTHENTICATED);
    // A refused login creates nothing.
    EXPECT_EQ(sql_number(running.server.database_url, "SELECT count(*) FROM users WHERE username = 'bob'"), 0);
    const std::optional<LoginReply> repeated = login(first, "alice");
    ASSERT_TRUE(repeated);
    EXPECT_EQ(repeated->result, LOGIN_RESULT::OK);
    EXPECT_EQ(repeated->id, alice->id);

    const std::optional<LoginReply> carol = login(second, "carol");
    ASSERT_TRUE(carol);
    ASSERT_EQ(carol->result, LOGIN_RESULT::OK);
    ASSERT_TRUE(first.disconnect());
    EXPECT_TRUE(second.wait_for(event_for_player(player_logout_id, alice->id)));

    TestClient third;
    ASSERT_TRUE(connect(third, running));
    const std::optional<LoginReply> back = login(third, "alice");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->result, LOGIN_RESULT::OK);
    EXPECT_EQ(back->id, alice->id);
    EXPECT_TRUE(second.wait_for(event_for_player(player_login_id, alice->id)));

    EXPECT_TRUE(wait_for_stdout(running.server.process, "[Info] alice disconnected.\n"));
    expect_clean_stop(running);
}

// New names from one address draw on its allowance, kept across its connections: a few at once, then
// one an interval. A returning name and another address are not held back, and the refusals are said
// once for the interval.
TEST(Login, NewNamesDrawOnTheirAddressAllowance) {
    TestServer server;
    ASSERT_TRUE(
        start_test_server_with_limits(server, R"({"new_accounts_per_address_burst": 2, "new_account_interval_s": 1})"));
    ASSERT_TRUE(wait_for_server_ready(server)) << server_output(server);
    const auto login_from = [&](const char* address, std::string_view name) {
        return login_result_from(server.port, address, name);
    };
    EXPECT_EQ(login_from("127.0.0.2", "first"), LOGIN_RESULT::OK);
    EXPECT_EQ(login_from("127.0.0.2", "second"), LOGIN_RESULT::OK);
    EXPECT_EQ(login_from("127.0.0.2", "third"), LOGIN_RESULT::UNKNOWN_ACCOUNT);
    const f64 refused_s = monotonic_seconds();
    EXPECT_EQ(login_from("127.0.0.2", "first"), LOGIN_RESULT::OK);
    EXPECT_EQ(login_from("127.0.0.3", "other"), LOGIN_RESULT::OK);
    EXPECT_EQ(sql_number(server.database_url, "SELECT count(*) FROM users WHERE username = 'third'"), 0);

    EXPECT_TRUE(wait_until([&] { return login_from("127.0.0.2", "third") == LOGIN_RESULT::OK; }, {}, 20));
    EXPECT_GE(monotonic_seconds() - refused_s, 0.5);
    EXPECT_EQ(stop_test_server(server, SIGTERM), 0) << server_output(server);
    EXPECT_EQ(occurrences(server_output(server), "meets its bound new_accounts"), 1) << server_output(server);
}

// However fast its allowance refills, an address makes at most its share of accounts until the
// server restarts; its returning names, and other addresses, still log in.
TEST(Login, NewNamesFromOneAddressEndAtItsShareOfTheRun) {
    TestServer server;
    ASSERT_TRUE(start_test_server_with_limits(
        server,
        R"({"new_accounts_per_address_burst": 2, "new_account_interval_s": 0.1, "new_accounts_per_address_per_run": 3})"));
    ASSERT_TRUE(wait_for_server_ready(server)) << server_output(server);
    const auto login_from = [&](const char* address, std::string_view name) {
        return login_result_from(server.port, address, name);
    };
    EXPECT_EQ(login_from("127.0.0.2", "first"), LOGIN_RESULT::OK);
    EXPECT_EQ(login_from("127.0.0.2", "second"), LOGIN_RESULT::OK);
    EXPECT_TRUE(wait_until([&] { return login_from("127.0.0.2", "third") == LOGIN_RESULT::OK; }, {}, 20));
    // Twenty intervals refill the allowance ten times over; the share of the run stays spent.
    EXPECT_FALSE(wait_until([&] { return login_from("127.0.0.2", "fourth") != LOGIN_RESULT::UNKNOWN_ACCOUNT; }, {}, 2));
    EXPECT_EQ(login_from("127.0.0.2", "first"), LOGIN_RESULT::OK);
    EXPECT_EQ(login_from("127.0.0.3", "fourth"), LOGIN_RESULT::OK);
    EXPECT_EQ(stop_test_server(server, SIGTERM), 0) << server_output(server);
    EXPECT_NE(server_output(server).find("meets its bound new_accounts_per_address_per_run = 3"), std::string::npos);
}

// A login beyond the players logged in at once is refused as a full server refuses a connect: the
// connection ends without an answer, and no account is made for the name; a player already in is
// still told so. Once a player has left, the same name logs in.
TEST(Login, ALoginBeyondThePlayersAtOnceEndsItsConnectionUnanswered) {
    TestServer server;
    ASSERT_TRUE(start_test_server_with_limits(server, R"({"players_logged_in_at_once": 2})"));
    ASSERT_TRUE(wait_for_server_ready(server)) << server_output(server);
    TestClient alice, bob, carol;
    ASSERT_TRUE(alice.connect_from("127.0.0.2", server.port));
    ASSERT_TRUE(bob.connect_from("127.0.0.3", server.port));
    ASSERT_TRUE(carol.connect_from("127.0.0.4", server.port));
    ASSERT_EQ(login(alice, "alice")->result, LOGIN_RESULT::OK);
    ASSERT_EQ(login(bob, "bob")->result, LOGIN_RESULT::OK);
    ASSERT_TRUE(send_login(carol, "carol"));
    EXPECT_TRUE(wait_until([&] { return !carol.connected(); }, [&] { carol.poll(); }));
    EXPECT_FALSE(carol.take(message_of_type(to_underlying(PACKET_TYPE::LOGIN_REPLY))).has_value());
    EXPECT_EQ(sql_number(server.database_url, "SELECT count(*) FROM users WHERE username = 'carol'"), 0);
    // A player whose session still counts takes no further place: a login of it from another
    // connection is answered, full or not.
    TestClient alice_again;
    ASSERT_TRUE(alice_again.connect_from("127.0.0.2", server.port));
    const std::optional<LoginReply> twice = login(alice_again, "alice");
    ASSERT_TRUE(twice) << "a returning player's login to a full server went unanswered";
    EXPECT_EQ(twice->result, LOGIN_RESULT::ALREADY_LOGGED_IN);
    EXPECT_TRUE(alice_again.connected());

    ASSERT_TRUE(alice.disconnect());
    EXPECT_TRUE(bob.wait_for(event(player_logout_id)));
    TestClient carol_again;
    ASSERT_TRUE(carol_again.connect_from("127.0.0.4", server.port));
    const std::optional<LoginReply> back = login(carol_again, "carol");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->result, LOGIN_RESULT::OK);
    EXPECT_EQ(stop_test_server(server, SIGTERM), 0) << server_output(server);
}

// Clearing the world from a local peer disconnects everyone and starts over on a fresh schema: the
// old name makes a new first account, and the clock is back at 06:00 of day 1.
TEST(DebugClearWorld, StartsOverOnAFreshSchema) {
    RunningServer running;
    ASSERT_TRUE(running.ready) << server_output(running.server);
    TestClient client;
    ASSERT_TRUE(connect(client, running));
    ASSERT_TRUE(login(client, "alice"));
    ASSERT_TRUE(login(client, "bob"));  // a second account, so ids would go on from 3
    TestClient bob;
    ASSERT_TRUE(connect(bob, running));
    const std::optional<LoginReply> before = login(bob, "bob");
    ASSERT_TRUE(before);
    ASSERT_EQ(before->id, 3u);

    ASSERT_TRUE(send_rpc(client, debug_clear_world_id));
    ASSERT_TRUE(wait_until([&] { return !client.connected() && !bob.connected(); },
                           [&] {
                               client.poll();
                               bob.poll();
                           }))
        << server_output(running.server);
    ASSERT_TRUE(wait_for_stdout(running.server.process, "debug_clear_world: reset complete."))
        << server_output(running.server);

    TestClient returning;
    ASSERT_TRUE(connect(returning, running));
    const std::optional<LoginReply> after = login(returning, "bob");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->result, LOGIN_RESULT::OK);
    EXPECT_EQ(after->id, 2u);
    EXPECT_EQ(sql_cell(running.server.database_url, "SELECT elapsed_game_seconds FROM world_clock WHERE id = 1"),
              "21600");
    expect_clean_stop(running);
}

// A local peer may ask without logging in; the corners may come in any order; a short query gets
// no answer and leaves the server serving. The world holds a newcomer's elf worker, so that a
// rectangle read the wrong way round would show nothing.
TEST(DebugQuery, AnswersLocalPeersWhateverTheCornerOrder) {
    RunningServer running;
    ASSERT_TRUE(running.ready) << server_output(running.server);
    TestClient newcomer;
    ASSERT_TRUE(connect(newcomer, running));
    ASSERT_TRUE(login(newcomer, "alice"));
    ASSERT_TRUE(newcomer.wait_for(event(camera_position_snapshot_id), {}, onboarding_timeout_s))
        << server_output(running.server);
    TestClient client;
    ASSERT_TRUE(connect(client, running));

    const u8 short_query[] = {to_underlying(PACKET_TYPE::DEBUG_QUERY_GAME_STATE), 1, 2, 3};
    ASSERT_TRUE(client.send(short_query));
    constexpr s64 far = s64{1} << 30;
    const struct {
        s64 x0, y0, x1, y1;
    } corner_orders[] = {
        {-far, -far, far, far}, {far, far, -far, -far}, {far, -far, -far, far}, {-far, far, far, -far}};
    std::optional<entity_id> elf;
    for (const auto& corners : corner_orders) {
        const std::optional<DebugGameStateSnapshot> answer =
            debug_query(client, corners.x0, corners.y0, corners.x1, corners.y1, 0);
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->elf_count, 1) << corners.x0 << " " << corners.y0;
        if (!elf) elf = answer->korbu[0].id;
        EXPECT_EQ(answer->korbu[0].id, *elf);
    }
    EXPECT_TRUE(client.inbox().empty()) << "the short query was answered";
}

TEST(DebugQuery, OnlyLoopbackAddressesAreLocal) {
    const struct {
        u32 host;  // host byte order
        bool local;
    } cases[] = {
        {0x7F000001, true},  {0x7F0000FE, true},  {0x7FFFFFFF, true},
        {0xC0A80001, false}, {0x00000000, false}, {0x807F0001, false},
    };
    for (const auto& c : cases) {
        ENetPeer peer{};
        peer.address.host = ENET_HOST_TO_NET_32(c.host);
        EXPECT_EQ(peer_is_loopback(&peer), c.local) << std::hex << c.host;
    }
    EXPECT_FALSE(peer_is_loopback(nullptr));
}

namespace {

// Spawns elf workers on the tile until the server refuses the player one: more than its share is
// asked for, and the refusal's line (said at once) shows that the drain has met the bound.
void spawn_until_refused(TestServer& server, GameClient& client, world_tile tile, s64 share) {
    for (s64 i = 0; i <= share; ++i) ASSERT_TRUE(client.request(RPC_CLIENT_ID::SPAWN_ELF, tile.x, tile.y));
    const std::string refused = "Player " + std::to_string(client.player()) + " meets its bound spawned_entities_per_";
    ASSERT_TRUE(wait_for_occurrences(server, refused, 1)) << server_output(server);
}

constexpr f64 household_onboarding_timeout_s = 20;

}  // namespace

// A veteran fills its address's share of workers and animals; a newcomer of the same address still
// gets its whole start (camera, starter worker, bundle), and its onboarding writes no line a frame.
TEST(Onboarding, ANewcomerOfAnAddressAtItsShareGetsItsStart) {
    TestServer server;
    ASSERT_TRUE(start_test_server_with_limits(
        server, R"({"spawned_entities_per_player": 4, "spawned_entities_per_address": 4})"));
    ASSERT_TRUE(wait_for_server_ready(server)) << server_output(server);
    GameClient veteran;
    ASSERT_TRUE(veteran.connect_from("127.0.0.2", server.port));
    const std::optional<world_tile> veteran_tile = veteran.login_and_onboard("veteran", onboarding_timeout_s);
    ASSERT_TRUE(veteran_tile) << server_output(server);
    ASSERT_NO_FATAL_FAILURE(spawn_until_refused(server, veteran, *veteran_tile, 4));

    GameClient newcomer;
    ASSERT_TRUE(newcomer.connect_from("127.0.0.2", server.port));
    const std::optional<GameLogin> login = newcomer.login("newcomer");
    ASSERT_TRUE(login && login->result == LOGIN_RESULT::OK);
    // The veteran stays in, served, while the newcomer waits for the camera on its starter worker.
    std::optional<TestMessage> camera;
    const bool started = wait_until(
        [&] {
            camera = newcomer.connection().take(event_of(RPC_SERVER_ID::CAMERA_POSITION_SNAPSHOT));
            return camera.has_value();
        },
        [&] {
            wait_for_stdout(server.process, "\x01", 0.001);  // reads what it wrote, so that it never blocks
            veteran.poll(0);
            veteran.connection().clear_inbox();
            newcomer.poll(1);
        },
        household_onboarding_timeout_s);
    ASSERT_TRUE(started) << occurrences(server_output(server), "Starter") << " starter lines";
    const world_tile start = world_to_tile(read_camera_position(*camera));
    const std::optional<DebugGameStateSnapshot> given = newcomer.query(start, start);
    ASSERT_TRUE(given);
    EXPECT_EQ(given->elf_count, 1);
    EXPECT_EQ(debug_item_total(*given, "Gold", newcomer.player()), 1000);
    EXPECT_EQ(debug_item_total(*given, "Axe", newcomer.player()), 1);
    EXPECT_EQ(stop_test_server(server, SIGTERM), 0) << server_output(server);
    EXPECT_EQ(server_output(server).find("[Error]"), std::string::npos) << server_output(server);
    EXPECT_LE(occurrences(server_output(server), "Starter"), 1);
}

// Sixteen accounts of one address log in one after another, each spawning until it is refused:
// together they keep the address's share, and the starter worker of each account past it.
TEST(Onboarding, AccountsOfOneAddressLoggingInInTurnStopAtItsShare) {
    constexpr s64 accounts = 16;
    constexpr s64 player_share = 4;
    constexpr s64 address_share = 12;
    TestServer server;
    ASSERT_TRUE(
        start_test_server_with_limits(server, R"({"spawned_entities_per_player": 4, "spawned_entities_per_address": 12,
                    "new_accounts_per_address_burst": 16, "entity_spawns_per_burst": 1024})"));
    ASSERT_TRUE(wait_for_server_ready(server)) << server_output(server);
    for (s64 n = 0; n < accounts; ++n) {
        GameClient kin;
        ASSERT_TRUE(kin.connect_from("127.0.0.3", server.port));
        const std::optional<world_tile> start = kin.login_and_onboard("kin_" + std::to_string(n), onboarding_timeout_s);
        ASSERT_TRUE(start) << n << "\n" << server_output(server);
        ASSERT_NO_FATAL_FAILURE(spawn_until_refused(server, kin, *start, player_share));
        ASSERT_TRUE(kin.disconnect());
    }
    // The first three accounts fill the share; each later one keeps only the worker of its start.
    const s64 expected = address_share + accounts - address_share / player_share;
    const std::string owned =
        "SELECT count(*) FROM entities WHERE NOT deleted AND owner_id IN "
        "(SELECT id FROM users WHERE username LIKE 'kin\\_%')";
    s64 kept = 0;
    EXPECT_TRUE(wait_until(
        [&] {
            kept = sql_number(server.database_url, owned);
            return kept == expected;
        },
        {}, 10))
        << kept << " kept, " << expected << " expected";
    EXPECT_EQ(stop_test_server(server, SIGTERM), 0) << server_output(server);
}
