// Hostile peers against the real binary: mutated and extreme forms of every client request and of
// every node message, before and after login, while a well-behaved player keeps playing. Nothing
// may crash, hang or leak (run it in the sanitizer builds too), the player must go on being
// answered, the server must stop cleanly, and a restart on the same database must start clean.
// Floods of valid messages follow, each against the answer times of a player of its own.
//
// HOSTILE_PEERS_SEED picks the run and HOSTILE_PEERS_MESSAGES its length (short by default, so the
// test suite stays quick; a long run takes a million). HOSTILE_PEERS_OUTPUT names a file that gets
// everything the server wrote, for reading a long run afterwards.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/packet/packet.h"
#include "engine/packet/protocol.h"
#include "engine/platform/clock.h"
#include "game/object/object.h"
#include "game/server_limits.h"
#include "game/simulation/player_timetable.h"
#include "game/world/tile_geometry.h"
#include "support/colony.h"
#include "support/game_client.h"
#include "support/held_connections.h"
#include "support/message_forger.h"
#include "support/request_layouts.h"
#include "support/server_database.h"
#include "support/server_process.h"
#include "support/temp_directory.h"
#include "support/test_client.h"
#include "targets/server/adapters/cluster/node_protocol.h"
#include "targets/server/adapters/network/client_budget.h"
#include "targets/server/adapters/rpc/rpc_client_ids.h"
#include "targets/server/adapters/rpc/server_events.h"

namespace {

u64 environment_number(const char* name, u64 fallback) {
    const char* text = std::getenv(name);
    return text == nullptr || *text == '\0' ? fallback : std::strtoull(text, nullptr, 10);
}

// A loopback address no other client of the run speaks from: one address is one household, and the
// server bounds what each may hold and make. The steady player speaks from 127.0.0.1.
std::string fresh_loopback_address() {
    static u8 next = 1;
    next = next >= 254 ? 2 : static_cast<u8>(next + 1);
    return test_loopback_address(next);
}

// Clearing the world is a logged-in loopback player's right, not an attack; a mutated or random
// message of the logged-in peer that spells it is turned into request 0.
void spare_the_world(TestMessage& message) {
    const u16 reset = to_underlying(RPC_CLIENT_ID::DEBUG_CLEAR_WORLD);
    if (message.size() >= 3 && message[0] == to_underlying(PACKET_TYPE::RPC) &&
        (message[1] | (message[2] << 8)) == reset) {
        message[1] = 0;
    }
}

// What the peer of the node port sends: node messages of every kind, and bytes of any type.
TestMessage node_message(MessageForger& forger, u16 node_port) {
    switch (forger.below(5)) {
        case 0:
            return forger.hello("target", node_port);
        case 1:
            return forger.membership(node_port);
        case 2:
            return forger.heartbeat();
        case 3:
            return forger.node_rpc();
        default:
            return forger.any_type();
    }
}

// What the peer that never logs in sends: requests, logins no reader can take, debug queries.
TestMessage stranger_message(MessageForger& forger) {
    const std::vector<RequestLayout>& layouts = request_layouts();
    const u64 pick = forger.below(10);
    return pick < 5   ? forger.request(layouts[forger.below(layouts.size())])
           : pick < 6 ? forger.broken_login()
           : pick < 8 ? forger.debug_query()
                      : forger.any_type();
}

// What the logged-in peer sends: mostly requests, which reach the game's rules.
TestMessage intruder_message(MessageForger& forger) {
    const std::vector<RequestLayout>& layouts = request_layouts();
    const u64 pick = forger.below(16);
    const RequestLayout& layout = layouts[forger.below(layouts.size())];
    TestMessage message = pick < 12   ? forger.request(layout)
                          : pick < 13 ? forger.request_without_table_id()
                          : pick < 14 ? forger.login(forger.odd_name())
                          : pick < 15 ? forger.debug_query()
                                      : forger.any_type();
    spare_the_world(message);
    return message;
}

// What the server wrote is read as the run goes, so that its pipes never fill, and checked for any
// sign of a fault; only the last lines are kept for the failure message.
struct OutputWatch {
    std::ofstream copy{std::getenv("HOSTILE_PEERS_OUTPUT") ? std::getenv("HOSTILE_PEERS_OUTPUT") : ""};
    std::vector<std::string> findings;
    std::string tail;
    s64 warnings = 0;
    s64 bound_lines = 0;
    s64 bytes = 0;                     // all the server wrote
    std::vector<std::string> awaited;  // lines to look out for, and whether each was seen
    std::vector<bool> seen;
    // Mentions of one address (an attacker's), followed by anything but a digit.
    std::string address;
    s64 address_mentions = 0;

    void await(std::string text) {
        awaited.push_back(std::move(text));
        seen.push_back(false);
    }
    bool said(std::string_view text) const {
        for (std::size_t i = 0; i < awaited.size(); ++i) {
            if (awaited[i] == text) return seen[i];
        }
        return false;
    }

    void read(TestServer& server, f64 wait_s = 0.002) {
        wait_for_stdout(server.process, "\x01", wait_s);
        scan(server.process.out);
        scan(server.process.err);
        server.process.out.clear();
        server.process.err.clear();
    }
    void scan(const std::string& text) {
        static constexpr std::array<std::string_view, 6> faults{"[Error]",         "AddressSanitizer", "LeakSanitizer",
                                                                "ThreadSanitizer", "runtime error:",   "Assert"};
        for (const std::string_view fault : faults) {
            const std::size_t at = text.find(fault);
            if (at != std::string::npos && findings.size() < 20) {
                findings.push_back(text.substr(at > 200 ? at - 200 : 0, 600));
            }
        }
        for (std::size_t at = text.find("[Warning]"); at != std::string::npos; at = text.find("[Warning]", at + 1)) {
            ++warnings;
        }
        // The lines of a bound met or a client let go: once per client per interval, never per message.
        for (const std::string_view bound : {"meets its bound", "beyond its bound", "Disconnecting client",
                                             "[Server SpawnElf] cursor tile", "no room for a new account"}) {
            for (std::size_t at = text.find(bound); at != std::string::npos; at = text.find(bound, at + 1)) {
                ++bound_lines;
            }
        }
        if (!address.empty()) {
            for (std::size_t at = text.find(address); at != std::string::npos; at = text.find(address, at + 1)) {
                const std::size_t after = at + address.size();
                if (after >= text.size() || text[after] < '0' || text[after] > '9') ++address_mentions;
            }
        }
        if (copy.is_open()) copy << text;
        bytes += static_cast<s64>(text.size());
        for (std::size_t i = 0; i < awaited.size(); ++i) {
            seen[i] = seen[i] || text.find(awaited[i]) != std::string::npos;
        }
        tail += text;
        if (tail.size() > 8192) tail.erase(0, tail.size() - 8192);
    }
};

// A hostile connection that comes back, from the same address, whenever the server lets it go.
struct Hostile {
    TestClient client;
    s64 reconnects = 0;
    std::string address = fresh_loopback_address();
};

bool ensure_connected(std::unique_ptr<Hostile>& hostile, u16 port) {
    if (hostile->client.connected()) return true;
    const s64 reconnects = hostile->reconnects + 1;
    const std::string address = hostile->address;
    hostile = std::make_unique<Hostile>();
    hostile->reconnects = reconnects;
    hostile->address = address;
    return hostile->client.connect_from(address, port);
}

// Sends an empty message and waits for an ERROR: the server has read what came before (one
// ordered channel), which keeps the sender from running ahead of the server. A sender that its
// budget lets go meanwhile ends the wait as well: it is connected again before its next batch.
bool answered_or_let_go(TestClient& client, const TestTurn& between) {
    const TestMessage error{1, 1, 0};
    client.clear_inbox();
    if (!client.send(TestMessage{})) return !client.connected();
    return wait_until(
        [&] {
            client.poll(0);
            return client.take([&](const TestMessage& m) { return m == error; }).has_value() || !client.connected();
        },
        between, 60);
}

// `between` keeps reading the server's output while the reply is awaited, so a slow server never
// blocks on a full pipe.
bool timetable_answered(GameClient& player, const TestTurn& between) {
    player.connection().clear_inbox();
    if (!player.request(RPC_CLIENT_ID::GET_PLAYER_TIMETABLE)) return false;
    return player.connection().wait_for(event_of(RPC_SERVER_ID::PLAYER_TIMETABLE_SNAPSHOT), between, 60).has_value();
}

// A newcomer on a connection and an address of its own: the name is refused or taken, and the reply
// says which.
std::optional<LOGIN_RESULT> login_once(u16 port, std::string_view name) {
    GameClient newcomer;
    if (!newcomer.connect_from(fresh_loopback_address(), port)) return std::nullopt;
    const std::optional<GameLogin> reply = newcomer.login(name);
    newcomer.disconnect();
    if (!reply) return std::nullopt;
    return reply->result;
}

// A HELLO, then membership lists that between them name more nodes than the list holds.
bool fill_the_node_list(TestClient& node) {
    Packet hello;
    packet_write(hello, NODE_PACKET_TYPE::HELLO);
    packet_write(hello, node_protocol_version);
    node_packet_write_info(hello, {"flooder", {"127.0.0.1", 9}});
    if (!node.send(hello)) return false;
    for (u16 list = 0; list < 2; ++list) {
        std::vector<ServerNodeInfo> members;
        for (u16 i = 0; i < packet_count_limit; ++i) {
            members.push_back({"filler-" + std::to_string(list) + "-" + std::to_string(i),
                               {"127.0.0.1", static_cast<u16>(20000 + list * packet_count_limit + i)}});
        }
        Packet packet;
        packet_write(packet, NODE_PACKET_TYPE::MEMBERSHIP);
        node_packet_write_members(packet, members);
        if (!node.send(packet)) return false;
    }
    return true;
}

std::string node_endpoint(u16 port) {
    return "127.0.0.1:" + std::to_string(port);
}

// Whatever the attack left in the database, the next start reads it without complaint and the
// player comes back.
void expect_a_clean_restart(const std::vector<std::string>& arguments, const std::string& database_url) {
    TestServer again;
    ASSERT_TRUE(start_test_server(again, arguments, database_url));
    EXPECT_TRUE(wait_for_server_ready(again, 120)) << server_output(again);
    GameClient returning;
    ASSERT_TRUE(returning.connect(again.port));
    const std::optional<GameLogin> back = returning.login("steady_player");
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->result, LOGIN_RESULT::OK);
    EXPECT_EQ(stop_test_server(again, SIGINT, 120), 0) << server_output(again);
    EXPECT_EQ(server_output(again).find("[Error]"), std::string::npos) << server_output(again);
}

// The hostile peers and the honest player of one run, round after round.
struct Attack {
    Attack(TestServer& on, OutputWatch& watching, GameClient& honest, MessageForger& forging, world_tile at, u16 port)
        : server(on), watch(watching), player(honest), forger(forging), home(at), node_port(port) {}

    TestServer& server;
    OutputWatch& watch;
    GameClient& player;
    MessageForger& forger;
    world_tile home;
    u16 node_port;

    std::unique_ptr<Hostile> stranger = std::make_unique<Hostile>();        // never logs in
    std::unique_ptr<Hostile> node = std::make_unique<Hostile>();            // speaks to the node host
    std::unique_ptr<GameClient> intruder = std::make_unique<GameClient>();  // logged in, attacks with requests
    std::string intruder_address = fresh_loopback_address();
    s64 intruder_reconnects = 0;
    // Every wait on a hostile peer services the player's connection too: a wait that outlasts the
    // library's timeout would otherwise cost the player its connection.
    TestTurn read_output = [this] {
        watch.read(server);
        player.poll(0);
    };
    u64 sent = 0;
    s64 rounds = 0;
    bool node_list_filled = false;

    void set_up();
    // The intruder logs in again whenever its budget let it go.
    bool ensure_intruder();
    // A batch from each hostile peer, then the checks and one turn of honest play.
    void play_round(u64 message_count);
    void send_batches();
    void check_round();
};

void Attack::set_up() {
    ASSERT_TRUE(stranger->client.connect_from(stranger->address, server.port));
    ASSERT_TRUE(node->client.connect_from(node->address, node_port));
    ASSERT_TRUE(ensure_intruder());
    forger.learn(intruder->player());
    forger.learn(player.player());
    // Exchanges for the orders, deposits and subscriptions to find.
    for (const s64 offset : {-6, 6, 10}) {
        ASSERT_TRUE(intruder->request(RPC_CLIENT_ID::SPAWN_EXCHANGE, world_tile{home.x + offset, home.y + offset}));
    }
}

bool Attack::ensure_intruder() {
    if (intruder->connection().connected()) return true;
    if (rounds > 0) ++intruder_reconnects;
    intruder = std::make_unique<GameClient>();
    if (!intruder->connect_from(intruder_address, server.port)) return false;
    // A peer its budget let go is logged out at once, so the name is free again at once.
    const std::optional<GameLogin> login = intruder->login("intruder", 60);
    return login.has_value() && login->result == LOGIN_RESULT::OK;
}

void Attack::play_round(u64 message_count) {
    // Half-way, the node list is driven to its limit, and the rest of the run meets it full.
    if (!node_list_filled && sent >= message_count / 2) node_list_filled = fill_the_node_list(node->client);
    send_batches();
    check_round();
    ++rounds;
}

void Attack::send_batches() {
    for (int i = 0; i < 64 && node->client.connected(); ++i, ++sent) {
        node->client.send(node_message(forger, node_port));
    }
    for (int i = 0; i < 64 && stranger->client.connected(); ++i, ++sent) {
        stranger->client.send(stranger_message(forger));
    }
    for (int i = 0; i < 64 && intruder->connection().connected(); ++i, ++sent) {
        intruder->connection().send(intruder_message(forger));
    }
    intruder->connection().clear_inbox();
}

void Attack::check_round() {
    // Read first, so that a failure below shows what the server said last, a sanitizer's report too.
    watch.read(server);
    EXPECT_TRUE(answered_or_let_go(intruder->connection(), read_output)) << watch.tail;
    if (stranger->client.connected()) {
        EXPECT_TRUE(answered_or_let_go(stranger->client, read_output)) << watch.tail;
    }
    node->client.poll();
    node->client.clear_inbox();
    ASSERT_TRUE(ensure_connected(stranger, server.port)) << watch.tail;
    ASSERT_TRUE(ensure_intruder()) << watch.tail;
    ASSERT_TRUE(ensure_connected(node, node_port)) << watch.tail;

    const world_tile wall{home.x + static_cast<s64>(forger.below(9)) - 4,
                          home.y + static_cast<s64>(forger.below(9)) - 4};
    ASSERT_TRUE(player.request(RPC_CLIENT_ID::SPAWN_WALL, wall));
    if (!timetable_answered(player, read_output)) {
        watch.read(server);
        FAIL() << "no timetable after " << sent << " messages; player connected: " << player.connection().connected()
               << "\n"
               << watch.tail;
    }
    watch.read(server);
    ASSERT_FALSE(server.process.exit_code.has_value()) << watch.tail;
    // The player looks, not the intruder: the intruder's query may wait behind its backlog for
    // longer than the player's connection lives unserviced.
    if (rounds % 8 == 0) {
        const std::optional<DebugGameStateSnapshot> seen =
            player.query({home.x - 48, home.y - 48}, {home.x + 48, home.y + 48}, intruder->player());
        if (seen) forger.learn(*seen);
    }
}

// Starts the server and brings the steady player home, watching its home chunk.
void start_beside_steady_player(TestServer& server, OutputWatch& watch, GameClient& player, world_tile& home,
                                const std::vector<std::string>& arguments = {}) {
    ASSERT_TRUE(start_test_server(server, arguments));
    ASSERT_TRUE(wait_for_server_ready(server, 120)) << server_output(server);
    watch.read(server);
    ASSERT_TRUE(player.connect(server.port));
    const std::optional<world_tile> arrived = player.login_and_onboard("steady_player", 180);
    ASSERT_TRUE(arrived.has_value()) << server_output(server);
    home = *arrived;
    ASSERT_TRUE(player.subscribe_and_wait(ChunkSet{chunk_key_of_tile(home)}, 180));
}

// Floods: one client's stream of valid messages, sent without waiting for an answer, beside a
// player who keeps playing and a newcomer who joins. The flooder may be served later or let go;
// whoever it is, it comes back and floods again.

// The sanitizer builds run several times slower: only the timings are given room there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr f64 timing_slack = 4;
#else
constexpr f64 timing_slack = 1;
#endif
// The receive phase waits up to 10 ms for events; through a flood the player must still be answered
// within two and a half of those waits, at the 99th percentile.
constexpr f64 answer_p99_limit_ms = 25 * timing_slack;
constexpr f64 onboarding_limit_s = 5 * timing_slack;

// What a flooder knows and counts, on its own thread.
struct FloodState {
    FloodState(u64 seed, std::string login_name) : forger(seed, {}), name(std::move(login_name)) {}
    MessageForger forger;
    std::string name;  // its account; empty for one that never logs in as itself
    std::string address = fresh_loopback_address();
    chunk_key home{};
    s64 next = 0;  // where the flood has got to: a kind, a key, a name
    std::atomic<s64> batches{0};
    std::atomic<s64> sent{0};
    std::atomic<s64> connections{0};
    std::atomic<s64> replies{0};  // of the kind a plan counts
    std::atomic<s64> reply_bytes{0};
};

struct FloodPlan {
    const char* what;
    // One batch on the flooder's connection; false when the connection is to be made again.
    std::function<bool(GameClient&, FloodState&)> send_batch;
    u32 pause_ms = 1;   // the flooder's service wait between batches
    bool reads = true;  // false: it never services its connection once logged in
};

bool send_counted(GameClient& client, FloodState& state, const TestMessage& message) {
    state.sent.fetch_add(1, std::memory_order_relaxed);
    return client.connection().send(message);
}

TestMessage request_message(const Packet& packet) {
    const std::span<const u8> bytes = packet_bytes(packet);
    return {bytes.begin(), bytes.end()};
}

std::vector<FloodPlan> flood_plans() {
    const std::vector<RequestLayout>& layouts = request_layouts();
    return {
        {"the same request thousands of times",
         [](GameClient& client, FloodState& state) {
             for (int i = 0; i < 512; ++i) {
                 send_counted(
                     client, state,
                     request_message(request_packet(RPC_CLIENT_ID::SUBSCRIBE_CHUNK, state.home.x, state.home.y)));
             }
             return true;
         }},
        {"every request kind at its budget",
         [&layouts](GameClient& client, FloodState& state) {
             const RequestLayout& layout = layouts[static_cast<std::size_t>(state.next++) % layouts.size()];
             for (s64 i = 0; i < ServerLimits{}.client_messages_per_frame; ++i) {
                 TestMessage message = state.forger.request(layout);
                 spare_the_world(message);
                 send_counted(client, state, message);
             }
             return true;
         },
         10},
        {"thousands of distinct chunk keys",
         [](GameClient& client, FloodState& state) {
             for (int i = 0; i < 512; ++i, ++state.next) {
                 send_counted(client, state,
                              request_message(request_packet(RPC_CLIENT_ID::SUBSCRIBE_CHUNK, 1000 + state.next % 70,
                                                             1000 + state.next / 70)));
             }
             return true;
         }},
        {"debug queries and spawn searches",
         [](GameClient& client, FloodState& state) {
             for (int i = 0; i < 64; ++i) {
                 send_counted(client, state, state.forger.debug_query());
                 send_counted(client, state,
                              request_message(request_packet(RPC_CLIENT_ID::SPAWN_ELF, world_tile{200000, -200000})));
             }
             return true;
         }},
        {"logins under new names on one peer",
         [](GameClient& client, FloodState& state) {
             for (int i = 0; i < 256; ++i) {
                 send_counted(client, state, request_message(login_packet("spam_" + std::to_string(state.next++))));
             }
             return true;
         }},
        {"logins under new names over reconnects",
         [](GameClient& client, FloodState& state) {
             // Gone before the answer, but after the login came: each connection a new account.
             send_counted(client, state, request_message(login_packet("rejoin_" + std::to_string(state.next++))));
             client.poll(5);
             client.disconnect();
             return false;
         }},
    };
}

// Connects and, for a flooder with an account, logs in; false (to be tried again) when the server
// has not yet seen the end of the last connection.
bool open_flood_connection(std::unique_ptr<GameClient>& client, u16 port, FloodState& state) {
    client = std::make_unique<GameClient>();
    if (!client->connect_from(state.address, port)) return false;
    state.connections.fetch_add(1, std::memory_order_relaxed);
    if (state.name.empty()) return true;
    const std::optional<GameLogin> login = client->login(state.name, 60);
    if (!login || login->result != LOGIN_RESULT::OK) return false;
    state.home = chunk_key_of_tile(world_to_tile(world_pos{login->camera_x, login->camera_y}));
    return true;
}

void run_flooder(u16 port, const FloodPlan& plan, FloodState& state, const std::atomic<bool>& stop) {
    std::unique_ptr<GameClient> client;
    while (!stop.load()) {
        if (!client || !client->connection().connected()) {
            if (!open_flood_connection(client, port, state)) continue;
        }
        if (!plan.send_batch(*client, state)) client.reset();
        state.batches.fetch_add(1, std::memory_order_release);
        if (client && !plan.reads) {
            std::this_thread::sleep_for(std::chrono::milliseconds(plan.pause_ms));
        } else if (client) {
            client->poll(plan.pause_ms);
            client->connection().clear_inbox();
        }
    }
    // One that reads nothing would wait in vain for the answer to its disconnect.
    if (client && plan.reads) client->disconnect();
}

s64 resident_kib(pid_t pid) {
    return static_cast<s64>(process_status_mib(pid, "VmRSS:") * 1024.0);
}

f64 percentile(std::vector<f64> values, f64 fraction) {
    if (values.empty()) return 0;
    std::ranges::sort(values);
    const auto at = static_cast<std::size_t>(fraction * static_cast<f64>(values.size() - 1));
    return values[at];
}

// A newcomer who logs in during a flood: its home chunk, its camera and its elf worker, and when
// each came.
struct Newcomer {
    GameClient client;
    f64 started = 0;
    std::optional<chunk_key> home;
    bool home_ready = false;
    std::optional<world_tile> camera;
    std::optional<f64> onboarded_s;

    // The time counts from the connect: a server whose slots are all taken keeps a newcomer out.
    // `between` services the others while the connection is awaited.
    bool begin(u16 port, const std::string& name, const TestTurn& between = {}) {
        started = monotonic_seconds();
        return client.connection().connect_from(fresh_loopback_address(), port, between) &&
               client.connection().send(login_packet(name));
    }
    // Takes what has come; true once home, camera and elf worker are there.
    bool advance() {
        if (onboarded_s) return true;
        client.poll(0);
        TestClient& connection = client.connection();
        if (!home) {
            const std::optional<TestMessage> reply =
                connection.take(message_of_type(to_underlying(PACKET_TYPE::LOGIN_REPLY)));
            if (!reply) return false;
            const GameLogin login = read_login_reply(*reply);
            if (login.result != LOGIN_RESULT::OK) return false;
            home = chunk_key_of_tile(world_to_tile(world_pos{login.camera_x, login.camera_y}));
        }
        if (!home_ready) {
            home_ready = connection.take([&](const TestMessage& m) { return read_ready_chunk(m) == home; }).has_value();
        }
        if (!camera) {
            if (const std::optional<TestMessage> seen =
                    connection.take(event_of(RPC_SERVER_ID::CAMERA_POSITION_SNAPSHOT))) {
                camera = world_to_tile(read_camera_position(*seen));
            }
        }
        if (!home_ready || !camera) return false;
        // The camera is put on the starter elf worker as it is placed.
        const std::optional<DebugGameStateSnapshot> near =
            client.query({camera->x - 2, camera->y - 2}, {camera->x + 2, camera->y + 2});
        if (!near || near->elf_count == 0) return false;
        onboarded_s = monotonic_seconds() - started;
        return true;
    }
};

// The player's answer times while the flood goes on, until it has lasted `seconds` and the newcomer
// is onboarded (or out of time).
struct FloodOutcome {
    std::vector<f64> answer_ms;
    std::optional<f64> onboarded_s;
    s64 unanswered = 0;
};

FloodOutcome play_beside_flood(TestServer& server, OutputWatch& watch, GameClient& player, world_tile home,
                               Newcomer& newcomer, f64 seconds) {
    FloodOutcome outcome;
    const f64 started = monotonic_seconds();
    s64 turn = 0;
    while (true) {
        const f64 elapsed = monotonic_seconds() - started;
        const bool newcomer_done = newcomer.advance() || monotonic_seconds() - newcomer.started > 60 * timing_slack;
        if (elapsed > seconds && newcomer_done) break;
        if (++turn % 16 == 0) player.request(RPC_CLIENT_ID::SPAWN_WALL, world_tile{home.x + turn % 9 - 4, home.y - 5});
        player.connection().clear_inbox();
        const f64 asked = monotonic_seconds();
        if (!player.request(RPC_CLIENT_ID::GET_PLAYER_TIMETABLE)) break;
        if (player.wait_for(event_of(RPC_SERVER_ID::PLAYER_TIMETABLE_SNAPSHOT), 10 * timing_slack)) {
            outcome.answer_ms.push_back((monotonic_seconds() - asked) * 1000.0);
        } else {
            ++outcome.unanswered;
        }
        watch.read(server);
        if (server.process.exit_code) break;
    }
    outcome.onboarded_s = newcomer.onboarded_s;
    return outcome;
}

// Each flood in turn, each with its newcomer; the flood lasts about a second for every 3,000 of
// HOSTILE_PEERS_MESSAGES.
void run_floods(TestServer& server, OutputWatch& watch, GameClient& player, world_tile home, u64 seed,
                f64 seconds_each) {
    const s64 memory_before = resident_kib(server.process.pid);
    s64 memory_peak = memory_before;
    s64 flood_index = 0;
    for (const FloodPlan& plan : flood_plans()) {
        SCOPED_TRACE(plan.what);
        const bool own_name = std::string_view(plan.what).find("reconnects") == std::string_view::npos;
        FloodState state(seed + static_cast<u64>(flood_index),
                         own_name ? "flooder_" + std::to_string(flood_index) : "");
        std::atomic<bool> stop{false};
        const s64 bound_lines_before = watch.bound_lines;
        const f64 flood_started = monotonic_seconds();
        std::thread flooder([&] { run_flooder(server.port, plan, state, stop); });
        const bool flooding = wait_until([&] { return state.batches.load(std::memory_order_acquire) > 0; },
                                         [&] { watch.read(server); }, 60 * timing_slack);
        Newcomer newcomer;
        const bool joined = newcomer.begin(server.port, "newcomer_" + std::to_string(flood_index));
        const FloodOutcome outcome = flooding && joined
                                         ? play_beside_flood(server, watch, player, home, newcomer, seconds_each)
                                         : FloodOutcome{};
        stop.store(true);
        flooder.join();
        memory_peak = std::max(memory_peak, resident_kib(server.process.pid));
        watch.read(server);
        const s64 bound_lines = watch.bound_lines - bound_lines_before;
        const f64 flood_s = monotonic_seconds() - flood_started;

        const f64 p99 = percentile(outcome.answer_ms, 0.99);
        std::printf(
            "flood %-40s %.1f s, %7lld messages, %5lld connections, %5zu answers p50 %.1f p99 %.1f max %.1f ms, "
            "newcomer onboarded in %.2f s, %lld lines of bounds\n",
            plan.what, flood_s, static_cast<long long>(state.sent.load()),
            static_cast<long long>(state.connections.load()), outcome.answer_ms.size(),
            percentile(outcome.answer_ms, 0.5), p99, percentile(outcome.answer_ms, 1.0),
            outcome.onboarded_s.value_or(-1), static_cast<long long>(bound_lines));
        EXPECT_TRUE(flooding) << watch.tail;
        EXPECT_TRUE(joined);
        EXPECT_FALSE(outcome.answer_ms.empty());
        EXPECT_EQ(outcome.unanswered, 0) << watch.tail;
        EXPECT_LE(p99, answer_p99_limit_ms) << watch.tail;
        ASSERT_TRUE(outcome.onboarded_s.has_value()) << watch.tail;
        EXPECT_LE(*outcome.onboarded_s, onboarding_limit_s);
        ASSERT_FALSE(server.process.exit_code.has_value()) << watch.tail;
        // A bound met is said once per client per interval, and a client let go once per connection:
        // the log grows with the connections, never with the messages.
        EXPECT_LE(bound_lines, 3 * state.connections.load() + static_cast<s64>(flood_s) + 4) << watch.tail;
        ++flood_index;
    }
    std::printf("floods: server memory %lld KiB before, %lld KiB at most\n", static_cast<long long>(memory_before),
                static_cast<long long>(memory_peak));
    // Bounded: the backlogs and queues are, and the world the floods fill holds 4096 chunks at most
    // (a long run's full world took 1.2 GiB).
    EXPECT_LE(memory_peak, s64{2} * 1024 * 1024 * static_cast<s64>(timing_slack));
}

TEST(HostilePeers, FloodsOfValidMessagesLeaveThePlayerAnsweredAndNewcomersOnboarded) {
    const u64 seed = environment_number("HOSTILE_PEERS_SEED", 20261229);
    const u64 message_count = environment_number("HOSTILE_PEERS_MESSAGES", 6000);
    const f64 seconds_each = std::max(1.0, static_cast<f64>(message_count) / 3000.0);

    TestServer server;
    OutputWatch watch;
    GameClient player;
    world_tile home{};
    ASSERT_NO_FATAL_FAILURE(start_beside_steady_player(server, watch, player, home));

    ASSERT_NO_FATAL_FAILURE(run_floods(server, watch, player, home, seed, seconds_each));

    const std::optional<int> code = stop_test_server(server, SIGTERM, 120);
    watch.scan(server.process.out);
    watch.scan(server.process.err);
    EXPECT_EQ(code, 0) << watch.tail;
    EXPECT_TRUE(watch.findings.empty()) << watch.findings.front();
}

TEST(HostilePeers, MutatedMessagesOfEveryKindLeaveThePlayerServedAndTheDatabaseClean) {
    const u64 seed = environment_number("HOSTILE_PEERS_SEED", 20261229);
    const u64 message_count = environment_number("HOSTILE_PEERS_MESSAGES", 6000);
    const u16 node_port = free_udp_port();
    const std::vector<std::string> arguments{"--node-id", "target", "--node-advertise", node_endpoint(node_port)};

    TestServer server;
    OutputWatch watch;
    GameClient player;
    world_tile home{};
    ASSERT_NO_FATAL_FAILURE(start_beside_steady_player(server, watch, player, home, arguments));

    // Odd names, each the first login of its connection; a taken name and the reserved one are refused.
    MessageForger forger(seed, home);
    EXPECT_EQ(login_once(server.port, "gaia"), LOGIN_RESULT::UNKNOWN_ACCOUNT);
    EXPECT_EQ(login_once(server.port, "steady_player"), LOGIN_RESULT::ALREADY_LOGGED_IN);
    for (int i = 0; i < 12; ++i) EXPECT_TRUE(login_once(server.port, forger.odd_name()).has_value());

    Attack attack{server, watch, player, forger, home, node_port};
    ASSERT_NO_FATAL_FAILURE(attack.set_up());
    const f64 started = monotonic_seconds();
    while (attack.sent < message_count) ASSERT_NO_FATAL_FAILURE(attack.play_round(message_count));
    EXPECT_TRUE(attack.node_list_filled);
    const f64 elapsed = monotonic_seconds() - started;
    std::printf(
        "hostile peers: seed %llu, %llu messages in %.1f s, %lld rounds, %lld + %lld + %lld reconnects, %lld "
        "warnings\n",
        static_cast<unsigned long long>(seed), static_cast<unsigned long long>(attack.sent), elapsed,
        static_cast<long long>(attack.rounds), static_cast<long long>(attack.stranger->reconnects),
        static_cast<long long>(attack.intruder_reconnects), static_cast<long long>(attack.node->reconnects),
        static_cast<long long>(watch.warnings));
    if (std::getenv("HOSTILE_PEERS_SHOW_OUTPUT") != nullptr) std::printf("%s\n", watch.tail.c_str());

    // A newcomer is still served in full, and the player still sees its world change.
    GameClient newcomer;
    ASSERT_TRUE(newcomer.connect_from(fresh_loopback_address(), server.port));
    EXPECT_TRUE(newcomer.login_and_onboard("late_newcomer", 180).has_value()) << watch.tail;
    EXPECT_TRUE(timetable_answered(player, attack.read_output));

    const std::optional<int> code = stop_test_server(server, SIGTERM, 120);
    watch.scan(server.process.out);
    watch.scan(server.process.err);
    EXPECT_EQ(code, 0) << watch.tail;
    EXPECT_TRUE(watch.findings.empty()) << watch.findings.front();

    expect_a_clean_restart(arguments, server.database_url);
}

// Floods that never wait for an answer, each from a sender of its own, while the player's queries
// are timed between their bursts. HOSTILE_PEERS_FLOOD_ROUNDS sets how many bursts each flood sends.

// A server with a node port, and a player at home whose answers are timed.
struct FloodScene {
    u16 node_port = free_udp_port();
    TestServer server;
    OutputWatch watch;
    GameClient player;
    std::vector<f64> answer_times_s;
    // Services the flood's sender while an answer is awaited, so that its messages keep going out.
    TestClient* flooder = nullptr;
    // Reads the output without waiting for more, so that an answer is timed when it arrives.
    TestTurn glance = [this] {
        watch.read(server, 0.0001);
        if (flooder == nullptr) return;
        flooder->poll(0);
        flooder->clear_inbox();
    };

    world_tile home{};

    void set_up() {
        ASSERT_NO_FATAL_FAILURE(start_beside_steady_player(
            server, watch, player, home, {"--node-id", "target", "--node-advertise", node_endpoint(node_port)}));
        watch.read(server);
    }
    // One timetable query, timed from its send to its answer.
    bool time_an_answer() {
        const f64 sent = monotonic_seconds();
        if (!timetable_answered(player, glance)) return false;
        answer_times_s.push_back(monotonic_seconds() - sent);
        return true;
    }
    // Nearest rank.
    f64 answer_percentile_s(std::size_t percent) const {
        std::vector<f64> sorted = answer_times_s;
        std::ranges::sort(sorted);
        const std::size_t rank = (sorted.size() * percent + 99) / 100;
        return sorted.empty() ? 0 : sorted[std::max<std::size_t>(rank, 1) - 1];
    }
    f64 answer_p99_s() const { return answer_percentile_s(99); }
    void expect_a_clean_stop() {
        std::printf("flood: %zu answers, p50 %.1f ms, p99 %.1f ms, max %.1f ms, %lld warnings\n", answer_times_s.size(),
                    answer_percentile_s(50) * 1000, answer_p99_s() * 1000, answer_percentile_s(100) * 1000,
                    static_cast<long long>(watch.warnings));
        const std::optional<int> code = stop_test_server(server, SIGTERM, 120);
        watch.scan(server.process.out);
        watch.scan(server.process.err);
        EXPECT_EQ(code, 0) << watch.tail;
        EXPECT_TRUE(watch.findings.empty()) << watch.findings.front();
    }
};

u64 flood_rounds() {
    return environment_number("HOSTILE_PEERS_FLOOD_ROUNDS", 128);
}

// Names that no resolver answers, new in every list, so that none was tried before.
Packet unresolvable_membership(u64 round, u16 count) {
    std::vector<ServerNodeInfo> members;
    for (u16 i = 0; i < count; ++i) {
        const std::string name = "flood-" + std::to_string(round) + "-" + std::to_string(i);
        members.push_back({name, {name + ".invalid", static_cast<u16>(4000 + i)}});
    }
    Packet packet;
    packet_write(packet, NODE_PACKET_TYPE::MEMBERSHIP);
    node_packet_write_members(packet, members);
    return packet;
}

TEST(HostilePeers, ANodeNamingHundredsOfUnresolvableHostsNeverStallsThePlayer) {
    FloodScene scene;
    ASSERT_NO_FATAL_FAILURE(scene.set_up());
    TestClient node;
    ASSERT_TRUE(node.connect(scene.node_port));
    Packet hello;
    packet_write(hello, NODE_PACKET_TYPE::HELLO);
    packet_write(hello, node_protocol_version);
    node_packet_write_info(hello, {"flooder", {"127.0.0.1", 9}});
    ASSERT_TRUE(node.send(hello));
    // A node learned in the server's first two seconds waits for its first reconnect pass; two
    // heartbeats of the server say that time is past, so every name below is dialled as it comes.
    s64 heartbeats = 0;
    ASSERT_TRUE(wait_until(
        [&] {
            node.poll(1);
            while (node.take(message_of_type(to_underlying(NODE_PACKET_TYPE::HEARTBEAT)))) ++heartbeats;
            return heartbeats >= 2;
        },
        scene.glance, 30));
    scene.flooder = &node;
    for (u64 round = 0; round < flood_rounds(); ++round) {
        ASSERT_TRUE(node.send(unresolvable_membership(round, 128)));
        ASSERT_TRUE(scene.time_an_answer()) << "no answer in round " << round << "\n" << scene.watch.tail;
    }
    EXPECT_LE(scene.answer_p99_s() * 1000, answer_p99_limit_ms) << scene.watch.tail;
    scene.expect_a_clean_stop();
}

// Subscribes to chunks nobody asked for before and reaps each in the same breath, so that the reap
// reaches the chunk while its generation worker is still filling it.
void reap_chunks_as_they_are_asked_for(GameClient& reaper, s64 first, s64 count) {
    constexpr s64 row = 300;  // chunks far from every home
    for (s64 x = first; x < first + count; ++x) {
        const chunk_key key{x, row};
        const world_tile corner = chunk_tile_to_world_tile(key, {0, 0});
        reaper.request(RPC_CLIENT_ID::SUBSCRIBE_CHUNK, key);
        reaper.request(RPC_CLIENT_ID::REAP_WHEATS, corner, world_tile{corner.x + 31, corner.y + 31});
    }
}

TEST(HostilePeers, ReapingOverChunksAsTheyAreAskedForLeavesThePlayerServed) {
    FloodScene scene;
    ASSERT_NO_FATAL_FAILURE(scene.set_up());
    GameClient reaper;
    ASSERT_TRUE(reaper.connect(scene.server.port));
    ASSERT_TRUE(reaper.login("reaper").has_value());
    scene.flooder = &reaper.connection();
    constexpr s64 chunks_per_round = 2;
    for (u64 round = 0; round < flood_rounds(); ++round) {
        reap_chunks_as_they_are_asked_for(reaper, static_cast<s64>(round) * chunks_per_round, chunks_per_round);
        ASSERT_TRUE(scene.time_an_answer()) << "no answer in round " << round << "\n" << scene.watch.tail;
    }
    EXPECT_LE(scene.answer_p99_s() * 1000, answer_p99_limit_ms) << scene.watch.tail;
    scene.expect_a_clean_stop();
}

// Floods of the node port from one sender, each beside a newcomer: HELLOs sent again and again on
// one connection once the node list is full (each answer would be the whole list), full membership
// lists from a connection whose HELLO was never sent, full lists from a node that greeted, and
// packets longer than any node message. The sender connects again whenever it is let go.
struct NodeFloodPlan {
    const char* what;
    std::string greeting;  // the id of the HELLO sent on each connection first; empty for none
    std::function<void(TestClient&, u64 batch)> send_batch;
};

Packet node_hello(std::string_view id) {
    Packet hello;
    packet_write(hello, NODE_PACKET_TYPE::HELLO);
    packet_write(hello, node_protocol_version);
    node_packet_write_info(hello, {std::string(id), {"127.0.0.1", 9}});
    return hello;
}

// A list as long as a peer reads, of numeric hosts, so that every entry would be kept and dialled.
Packet full_membership(u64 batch) {
    std::vector<ServerNodeInfo> members;
    for (u16 i = 0; i < packet_count_limit; ++i) {
        members.push_back({"member-" + std::to_string(batch % 4) + "-" + std::to_string(i),
                           {"127.0.0.1", static_cast<u16>(30000 + i)}});
    }
    Packet packet;
    packet_write(packet, NODE_PACKET_TYPE::MEMBERSHIP);
    node_packet_write_members(packet, members);
    return packet;
}

std::vector<NodeFloodPlan> node_flood_plans() {
    return {
        {"HELLOs sent again", "resender",
         [](TestClient& node, u64 batch) {
             if (batch == 0) node.send(full_membership(batch));
             const Packet hello = node_hello("resender");
             for (int i = 0; i < 256; ++i) node.send(hello);
         }},
        {"membership lists before a HELLO", "",
         [](TestClient& node, u64 batch) {
             for (int i = 0; i < 16; ++i) node.send(full_membership(batch));
         }},
        {"membership lists from a node", "lister",
         [](TestClient& node, u64 batch) {
             for (int i = 0; i < 16; ++i) node.send(full_membership(batch));
         }},
        {"packets of 2 MiB", "",
         [](TestClient& node, u64) {
             TestMessage huge(2 << 20, 0);
             huge[0] = to_underlying(NODE_PACKET_TYPE::MEMBERSHIP);
             for (int i = 0; i < 4; ++i) node.send(huge);
         }},
    };
}

void run_node_flooder(u16 node_port, const NodeFloodPlan& plan, const std::atomic<bool>& stop,
                      std::atomic<s64>& batches) {
    std::unique_ptr<TestClient> node;
    for (u64 batch = 0; !stop.load(); ++batch) {
        if (!node || !node->connected()) {
            node = std::make_unique<TestClient>();
            if (!node->connect(node_port)) continue;
            if (!plan.greeting.empty()) node->send(node_hello(plan.greeting));
        }
        plan.send_batch(*node, batch);
        batches.fetch_add(1, std::memory_order_release);
        node->poll(2);
        node->clear_inbox();
    }
}

TEST(HostilePeers, NodeFloodsOfHellosAndListsLeaveThePlayerAnsweredAndNewcomersOnboarded) {
    const f64 seconds_each =
        std::max(1.0, static_cast<f64>(environment_number("HOSTILE_PEERS_MESSAGES", 6000)) / 3000.0);
    FloodScene scene;
    ASSERT_NO_FATAL_FAILURE(scene.set_up());
    const s64 memory_before = resident_kib(scene.server.process.pid);
    s64 memory_peak = memory_before;
    s64 flood_index = 0;
    for (const NodeFloodPlan& plan : node_flood_plans()) {
        SCOPED_TRACE(plan.what);
        std::atomic<bool> stop{false};
        std::atomic<s64> batches{0};
        const s64 bytes_before = scene.watch.bytes;
        const f64 flood_started = monotonic_seconds();
        std::thread flooder([&] { run_node_flooder(scene.node_port, plan, stop, batches); });
        const bool flooding = wait_until([&] { return batches.load(std::memory_order_acquire) > 0; },
                                         [&] { scene.watch.read(scene.server); }, 60 * timing_slack);
        Newcomer newcomer;
        const bool joined = newcomer.begin(scene.server.port, "node_newcomer_" + std::to_string(flood_index));
        const FloodOutcome outcome = flooding && joined ? play_beside_flood(scene.server, scene.watch, scene.player,
                                                                            scene.home, newcomer, seconds_each)
                                                        : FloodOutcome{};
        stop.store(true);
        flooder.join();
        memory_peak = std::max(memory_peak, resident_kib(scene.server.process.pid));
        scene.watch.read(scene.server);
        const f64 flood_s = monotonic_seconds() - flood_started;
        const f64 log_bytes_per_s = static_cast<f64>(scene.watch.bytes - bytes_before) / flood_s;

        const f64 p99 = percentile(outcome.answer_ms, 0.99);
        std::printf(
            "node flood %-32s %.1f s, %5lld batches, %5zu answers p50 %.1f p99 %.1f max %.1f ms, newcomer onboarded "
            "in %.2f s, %.0f log bytes a second\n",
            plan.what, flood_s, static_cast<long long>(batches.load()), outcome.answer_ms.size(),
            percentile(outcome.answer_ms, 0.5), p99, percentile(outcome.answer_ms, 1.0),
            outcome.onboarded_s.value_or(-1), log_bytes_per_s);
        EXPECT_TRUE(flooding) << scene.watch.tail;
        EXPECT_TRUE(joined);
        EXPECT_FALSE(outcome.answer_ms.empty());
        EXPECT_EQ(outcome.unanswered, 0) << scene.watch.tail;
        EXPECT_LE(p99, answer_p99_limit_ms) << scene.watch.tail;
        ASSERT_TRUE(outcome.onboarded_s.has_value()) << scene.watch.tail;
        EXPECT_LE(*outcome.onboarded_s, onboarding_limit_s);
        ASSERT_FALSE(scene.server.process.exit_code.has_value()) << scene.watch.tail;
        // What a flood makes the server say is a few lines per interval, not a line per message.
        EXPECT_LE(log_bytes_per_s, 64 * 1024) << scene.watch.tail;
        ++flood_index;
    }
    std::printf("node floods: server memory %lld KiB before, %lld KiB at most\n", static_cast<long long>(memory_before),
                static_cast<long long>(memory_peak));
    // The node list holds 4096 records at most, and nothing else of a flood is kept.
    EXPECT_LE(memory_peak - memory_before, s64{64} * 1024 * static_cast<s64>(timing_slack));
    const std::optional<int> code = stop_test_server(scene.server, SIGTERM, 120);
    scene.watch.scan(scene.server.process.out);
    scene.watch.scan(scene.server.process.err);
    EXPECT_EQ(code, 0) << scene.watch.tail;
    EXPECT_TRUE(scene.watch.findings.empty()) << scene.watch.findings.front();
}

// Attacks from one address, each beside the steady player and a newcomer who come from addresses of
// their own: what one address holds (connection slots) or makes (accounts) is bounded by its share,
// so the newcomer still gets in and the player is still answered. HOSTILE_PEERS_ADDRESS_ATTACK_S sets
// how long each attack lasts (default 8 s; the long form takes 60).

f64 address_attack_seconds() {
    return static_cast<f64>(environment_number("HOSTILE_PEERS_ADDRESS_ATTACK_S", 8));
}

// A newcomer gets its home, camera and elf worker this soon after it connects, whatever the attack.
constexpr f64 address_attack_onboarding_limit_s = 2 * timing_slack;
// What an attack may cost the server: memory a leak would pass, log bytes that lines per message
// would pass, and lines about the attacker that lines per connection would pass (each kind of line
// said once per interval). The address sanitizer holds freed memory back, up to 256 MiB, and with
// the redzones and shadow of what it holds back a flood of hundreds of thousands of messages takes
// some 300 to 390 MiB; a leak of the flood's messages would still pass that.
#if defined(__SANITIZE_ADDRESS__)
constexpr s64 address_attack_memory_growth_kib = 512 * 1024;
#else
constexpr s64 address_attack_memory_growth_kib = 64 * 1024 * static_cast<s64>(timing_slack);
#endif
constexpr f64 address_attack_log_bytes_per_s = 64 * 1024;
constexpr s64 address_attack_line_kinds = 6;

// What the attacker did, counted on its own thread.
struct AddressAttackCounts : HeldConnectionCounts {
    std::atomic<s64> names_taken{0};  // new names answered OK
    std::atomic<s64> names_refused{0};
};

using AddressAttacker = std::function<void(u16 port, const std::string& address, AddressAttackCounts& counts,
                                           const std::atomic<bool>& stop)>;

// Connections that never log in, kept serviced; each one the server ends is asked for again. The
// attack holds what it can once all are open or the server has had a while to take them.
constexpr std::size_t idle_connection_count = 40;
constexpr f64 idle_connections_taken_s = 2 * timing_slack;

void hold_idle_connections(u16 port, const std::string& address, AddressAttackCounts& counts,
                           const std::atomic<bool>& stop) {
    hold_connections(port, address, idle_connection_count, idle_connections_taken_s, counts, stop);
}

// A new name on each fresh connection, one after the other; a name taken spends its elf spawns too.
void make_new_names(u16 port, const std::string& address, AddressAttackCounts& counts, const std::atomic<bool>& stop) {
    for (s64 n = 0; !stop.load(); ++n) {
        GameClient client;
        counts.attempts.fetch_add(1);
        counts.holding.store(true);
        if (!client.connect_from(address, port)) continue;
        const std::optional<GameLogin> login = client.login("fresh_" + std::to_string(n));
        if (login && login->result == LOGIN_RESULT::OK) {
            counts.names_taken.fetch_add(1);
            const world_tile camera = world_to_tile(world_pos{login->camera_x, login->camera_y});
            for (s64 i = 0; i < ServerLimits{}.client_messages_per_frame; ++i)
                client.request(RPC_CLIENT_ID::SPAWN_ELF, camera);
        } else if (login) {
            counts.names_refused.fetch_add(1);
        }
        client.disconnect();
    }
}

struct AddressAttackOutcome {
    bool took_hold = false;  // the attacker made its first connection
    bool joined = false;     // the newcomer connected and asked to log in
    FloodOutcome played;
    f64 seconds = 0;
    s64 memory_growth_kib = 0;
    f64 log_bytes_per_s = 0;
    s64 address_mentions = 0;  // lines about the attacker's address
};

AddressAttackOutcome run_address_attack(TestServer& server, OutputWatch& watch, GameClient& player, world_tile home,
                                        const AddressAttacker& attacker, AddressAttackCounts& counts, const char* what,
                                        const char* tag) {
    AddressAttackOutcome outcome;
    const s64 memory_before = resident_kib(server.process.pid);
    const s64 bytes_before = watch.bytes;
    const f64 started = monotonic_seconds();
    std::atomic<bool> stop{false};
    const std::string address = fresh_loopback_address();
    watch.address = address;
    watch.address_mentions = 0;
    std::thread attacking([&] { attacker(server.port, address, counts, stop); });
    // Every wait services the player too: one that outlasts the library's timeout would cost the
    // player its connection.
    const TestTurn serve_the_player = [&] {
        watch.read(server);
        player.poll(0);
        player.connection().clear_inbox();
    };
    outcome.took_hold = wait_until([&] { return counts.holding.load(); }, serve_the_player, 10 * timing_slack);
    Newcomer newcomer;
    outcome.joined = outcome.took_hold && newcomer.begin(server.port, std::string("newcomer_") + tag, serve_the_player);
    if (outcome.joined) {
        outcome.played = play_beside_flood(server, watch, player, home, newcomer, address_attack_seconds());
    }
    stop.store(true);
    attacking.join();
    watch.read(server);
    outcome.seconds = monotonic_seconds() - started;
    outcome.memory_growth_kib = resident_kib(server.process.pid) - memory_before;
    outcome.log_bytes_per_s = static_cast<f64>(watch.bytes - bytes_before) / outcome.seconds;
    outcome.address_mentions = watch.address_mentions;
    watch.address.clear();
    std::printf(
        "%s: %.1f s, %lld connections asked for, %lld open at most, %lld ended by the server, longest open %.1f s, "
        "%lld names taken, %lld refused; %zu answers p50 %.1f p99 %.1f max %.1f ms, newcomer onboarded in %.2f s, "
        "memory +%lld KiB, %.0f log bytes a second, %lld lines about the attacker\n",
        what, outcome.seconds, static_cast<long long>(counts.attempts.load()),
        static_cast<long long>(counts.most_open.load()), static_cast<long long>(counts.closed.load()),
        counts.longest_open_s.load(), static_cast<long long>(counts.names_taken.load()),
        static_cast<long long>(counts.names_refused.load()), outcome.played.answer_ms.size(),
        percentile(outcome.played.answer_ms, 0.5), percentile(outcome.played.answer_ms, 0.99),
        percentile(outcome.played.answer_ms, 1.0), outcome.played.onboarded_s.value_or(-1),
        static_cast<long long>(outcome.memory_growth_kib), outcome.log_bytes_per_s,
        static_cast<long long>(outcome.address_mentions));
    return outcome;
}

// The player is answered, the newcomer onboarded in time, and the server's memory and log stay
// within what the attack may cost.
// An attacker that logs in again on each new connection adds that login's line each time.
void expect_the_others_served(const AddressAttackOutcome& outcome, const OutputWatch& watch,
                              f64 log_bytes_per_s_limit = address_attack_log_bytes_per_s, s64 logins = 0,
                              s64 memory_growth_kib_limit = address_attack_memory_growth_kib) {
    EXPECT_TRUE(outcome.took_hold) << watch.tail;
    ASSERT_TRUE(outcome.joined) << "the newcomer could not connect\n" << watch.tail;
    EXPECT_FALSE(outcome.played.answer_ms.empty());
    EXPECT_EQ(outcome.played.unanswered, 0) << watch.tail;
    EXPECT_LE(percentile(outcome.played.answer_ms, 0.99), answer_p99_limit_ms) << watch.tail;
    ASSERT_TRUE(outcome.played.onboarded_s.has_value()) << watch.tail;
    EXPECT_LE(*outcome.played.onboarded_s, address_attack_onboarding_limit_s);
    EXPECT_LE(outcome.memory_growth_kib, memory_growth_kib_limit);
    EXPECT_LE(outcome.log_bytes_per_s, log_bytes_per_s_limit) << watch.tail;
    const f64 intervals = outcome.seconds / ServerLimits{}.bound_log_interval_s + 1;
    EXPECT_LE(static_cast<f64>(outcome.address_mentions),
              address_attack_line_kinds * intervals + static_cast<f64>(logins))
        << watch.tail;
}

void expect_a_clean_stop(TestServer& server, OutputWatch& watch) {
    const std::optional<int> code = stop_test_server(server, SIGTERM, 120);
    watch.scan(server.process.out);
    watch.scan(server.process.err);
    EXPECT_EQ(code, 0) << watch.tail;
    EXPECT_TRUE(watch.findings.empty()) << watch.findings.front();
}

TEST(HostilePeers, IdleConnectionsFromOneAddressLeaveRoomForANewcomer) {
    TestServer server;
    OutputWatch watch;
    GameClient player;
    world_tile home{};
    ASSERT_NO_FATAL_FAILURE(start_beside_steady_player(server, watch, player, home));
    AddressAttackCounts counts;
    const AddressAttackOutcome outcome =
        run_address_attack(server, watch, player, home, hold_idle_connections, counts, "idle connections", "idle");
    expect_the_others_served(outcome, watch);
    // The address holds a household's share of the slots, and none of them past the login time-out
    // (and the round trip of the disconnect).
    const ServerLimits limits;
    EXPECT_LE(counts.most_open.load(), limits.connections_per_address);
    EXPECT_LE(counts.longest_open_s.load(), limits.login_timeout_s + 1 * timing_slack);
    expect_a_clean_stop(server, watch);
}

TEST(HostilePeers, NewNamesFromOneAddressLeaveTheWorldToOthers) {
    TestServer server;
    OutputWatch watch;
    GameClient player;
    world_tile home{};
    ASSERT_NO_FATAL_FAILURE(start_beside_steady_player(server, watch, player, home));
    AddressAttackCounts counts;
    const AddressAttackOutcome outcome =
        run_address_attack(server, watch, player, home, make_new_names, counts, "new names", "names");
    expect_the_others_served(outcome, watch);
    // A few at once, then one an interval, whatever the connections.
    const ServerLimits limits;
    const f64 allowed = limits.new_accounts_per_address_burst + outcome.seconds / limits.new_account_interval_s;
    EXPECT_LE(static_cast<f64>(counts.names_taken.load()), allowed + 1);
    expect_a_clean_stop(server, watch);
}

// Area commands over a whole home chunk at a message rate well inside the client budget: each
// stockpile makes a slot per tile, each field sown a wheat and a task per tile, and every later
// login is sent every stockpile and task. HOSTILE_PEERS_AREA_SECONDS sets how long the attacker
// keeps at it (default 8; the attack as first seen lasted 20).
namespace {

// The log's bytes a second over the attack's third quarter, once the player's share is made and its
// rows (each logged as it is stored) are written: what goes on after costs lines at a rate that the
// attack cannot raise.
struct LogWeighing {
    std::optional<std::pair<f64, s64>> from;  // elapsed seconds, log bytes
    std::optional<std::pair<f64, s64>> to;

    void note(f64 elapsed_s, s64 bytes, f64 attack_s) {
        if (!from && elapsed_s > attack_s * 0.5) from = {elapsed_s, bytes};
        if (!to && elapsed_s > attack_s * 0.7) to = {elapsed_s, bytes};
    }
    bool weighed() const { return from && to; }
    f64 bytes_per_s() const {
        return weighed() ? static_cast<f64>(to->second - from->second) / (to->first - from->first) : 0;
    }
};

// 32 at a time, then about a frame's pause: the budget's messages a frame are never met. The attack
// begins once its home chunk is ready, so that its first requests take effect at once.
FloodPlan whole_chunk_area_plan() {
    return FloodPlan{"whole-chunk stockpiles and fields",
                     [](GameClient& client, FloodState& state) {
                         if (state.next++ == 0) {
                             client.connection().wait_for(
                                 [&](const TestMessage& m) { return read_ready_chunk(m) == state.home; }, {}, 60);
                         }
                         const world_tile corner = chunk_tile_to_world_tile(state.home, {0, 0});
                         const world_tile far{corner.x + chunk_side_tiles - 1, corner.y + chunk_side_tiles - 1};
                         for (int i = 0; i < 16; ++i) {
                             send_counted(client, state,
                                          request_message(request_packet(RPC_CLIENT_ID::SPAWN_STOCKPILE, corner, far)));
                             send_counted(client, state,
                                          request_message(request_packet(RPC_CLIENT_ID::SPAWN_WHEATS, corner, far)));
                         }
                         return true;
                     },
                     16};
}

}  // namespace

TEST(HostilePeers, AreaCommandsOverAWholeChunkLeaveThePlayerAnsweredAndTheServerSmall) {
    const f64 seconds = static_cast<f64>(environment_number("HOSTILE_PEERS_AREA_SECONDS", 8));
    TestServer server;
    OutputWatch watch;
    GameClient player;
    world_tile home{};
    ASSERT_NO_FATAL_FAILURE(start_beside_steady_player(server, watch, player, home));
    const s64 memory_before = resident_kib(server.process.pid);
    const s64 bytes_before = watch.bytes;

    const FloodPlan plan = whole_chunk_area_plan();
    FloodState state(20261230, "area_flooder");
    std::atomic<bool> stop{false};
    std::thread flooder([&] { run_flooder(server.port, plan, state, stop); });
    const bool flooding = wait_until([&] { return state.batches.load(std::memory_order_acquire) > 0; },
                                     [&] {
                                         watch.read(server);
                                         player.poll(0);
                                     },
                                     60 * timing_slack);
    const f64 started = monotonic_seconds();
    // The player's answers are timed all along; the newcomer joins once the attack has had most of
    // its time.
    std::vector<f64> early_answer_ms;
    s64 early_unanswered = 0;
    LogWeighing weighing;
    while (flooding && monotonic_seconds() - started < seconds * 0.75 && !server.process.exit_code) {
        const f64 elapsed = monotonic_seconds() - started;
        weighing.note(elapsed, watch.bytes, seconds);
        const f64 asked = monotonic_seconds();
        if (timetable_answered(player, [&] { watch.read(server, 0.0001); })) {
            early_answer_ms.push_back((monotonic_seconds() - asked) * 1000.0);
        } else {
            ++early_unanswered;
        }
    }
    Newcomer newcomer;
    const bool joined = newcomer.begin(server.port, "area_newcomer");
    FloodOutcome outcome =
        flooding && joined ? play_beside_flood(server, watch, player, home, newcomer, seconds * 0.25) : FloodOutcome{};
    outcome.answer_ms.insert(outcome.answer_ms.end(), early_answer_ms.begin(), early_answer_ms.end());
    outcome.unanswered += early_unanswered;
    stop.store(true);
    flooder.join();
    watch.read(server);
    const f64 flood_s = monotonic_seconds() - started;
    const s64 memory_after = resident_kib(server.process.pid);
    const f64 log_bytes_per_s = weighing.bytes_per_s();
    const f64 whole_log_bytes_per_s = static_cast<f64>(watch.bytes - bytes_before) / flood_s;
    const f64 p99 = percentile(outcome.answer_ms, 0.99);
    std::printf(
        "area flood: %.1f s, %lld messages, %lld connections, %zu answers p50 %.1f p99 %.1f max %.1f ms, newcomer "
        "onboarded in %.2f s, memory %lld KiB to %lld KiB, log %.0f bytes a second (%.0f over the run)\n",
        flood_s, static_cast<long long>(state.sent.load()), static_cast<long long>(state.connections.load()),
        outcome.answer_ms.size(), percentile(outcome.answer_ms, 0.5), p99, percentile(outcome.answer_ms, 1.0),
        outcome.onboarded_s.value_or(-1), static_cast<long long>(memory_before), static_cast<long long>(memory_after),
        log_bytes_per_s, whole_log_bytes_per_s);
    EXPECT_TRUE(flooding && joined) << watch.tail;
    EXPECT_EQ(outcome.unanswered, 0) << watch.tail;
    EXPECT_LE(p99, answer_p99_limit_ms) << watch.tail;
    ASSERT_TRUE(outcome.onboarded_s.has_value()) << watch.tail;
    EXPECT_LE(*outcome.onboarded_s, 2 * timing_slack);
    // What the attacker may keep is bounded per player: tens of MiB at most, however long it goes on.
    EXPECT_LE(memory_after - memory_before, 64 * 1024 * static_cast<s64>(timing_slack));
    EXPECT_TRUE(weighing.weighed());
    EXPECT_LE(log_bytes_per_s, 16 * 1024) << watch.tail;

    expect_a_clean_stop(server, watch);
}

// Floods from one address: each plan's flooder runs from the attack's address, connecting again
// whenever the server lets it go; the newcomer comes once its first batch is out.
AddressAttacker flood_from_one_address(const FloodPlan& plan, FloodState& state) {
    return [&plan, &state](u16 port, const std::string& address, AddressAttackCounts& counts,
                           const std::atomic<bool>& stop) {
        state.address = address;
        FloodPlan counted = plan;
        counted.send_batch = [&plan, &counts](GameClient& client, FloodState& flood) {
            const bool keep = plan.send_batch(client, flood);
            counts.holding.store(true);
            return keep;
        };
        run_flooder(port, counted, state, stop);
        counts.attempts.store(state.connections.load());
    };
}

// Sends every message of the batch; false as soon as one cannot be sent (the connection is gone).
bool send_all(GameClient& client, FloodState& state, s64 count, const std::function<TestMessage(s64)>& make) {
    for (s64 i = 0; i < count; ++i) {
        if (!send_counted(client, state, make(i))) return false;
    }
    return true;
}

FloodPlan empty_messages() {
    return {"empty messages", [](GameClient& client, FloodState& state) {
                return send_all(client, state, 256, [](s64) { return TestMessage{}; });
            }};
}

// Timetable requests padded to 1 and 2 MiB, so that one the server read would be answered.
FloodPlan packets_of_mebibytes() {
    return {"packets of 1 and 2 MiB",
            [](GameClient& client, FloodState& state) {
                if (state.next == 0) {
                    client.watch_arrivals([&state](const TestMessage& message) {
                        if (event_of(RPC_SERVER_ID::PLAYER_TIMETABLE_SNAPSHOT)(message)) state.replies.fetch_add(1);
                    });
                }
                // A refused packet stalls its channel; the sender starts afresh now and then.
                if (++state.next % 8 == 0) {
                    state.next = 0;
                    return false;
                }
                TestMessage message = request_message(request_packet(RPC_CLIENT_ID::GET_PLAYER_TIMETABLE));
                message.resize(std::size_t{1} << (20 + state.next % 2));
                return send_counted(client, state, message);
            },
            20};
}

FloodPlan camera_saves_at_the_budget() {
    return {"camera saves at the budget",
            [](GameClient& client, FloodState& state) {
                return send_all(client, state, ServerLimits{}.client_messages_per_frame, [&](s64 i) {
                    const vec2 position{static_cast<f32>(state.next++ % 4096), static_cast<f32>(i)};
                    return request_message(request_packet(RPC_CLIENT_ID::SAVE_CAMERA_POSITION, position));
                });
            },
            10};
}

// Asks for its home square's snapshots again and again and reads nothing, so that the replies pile
// up unacknowledged.
FloodPlan acknowledging_nothing() {
    return {"a peer that acknowledges nothing",
            [](GameClient& client, FloodState& state) {
                const ChunkSet square = chunk_square(state.home, 5);
                return send_all(client, state, 32, [&](s64 i) {
                    auto key = square.begin();
                    std::advance(key, (state.next + i / 2) % std::ssize(square));
                    if (i == 31) ++state.next;
                    const RPC_CLIENT_ID id =
                        i % 2 == 0 ? RPC_CLIENT_ID::UNSUBSCRIBE_CHUNK : RPC_CLIENT_ID::SUBSCRIBE_CHUNK;
                    return request_message(request_packet(id, *key));
                });
            },
            10, false};
}

// The database logs each write it makes, five lines: the one camera write a frame is some 60 KB of
// log a second, while a write per save would be megabytes.
constexpr f64 camera_saves_log_bytes_per_s = 256 * 1024;

// Messages the server must not let cost more than they are: each attack in turn on one server, the
// output bound set low so that the short run of a peer that reads nothing meets it well before
// ENet's own time-out would end its connection.
TEST(HostilePeers, EmptyHugeCameraAndUnacknowledgingFloodsFromOneAddressLeaveTheOthersServed) {
    TempDirectory directory;
    const std::string limits_path = directory.path + "/limits.json";
    std::ofstream(limits_path) << R"({"peer_unacknowledged_output_bytes": 1048576})";
    TestServer server;
    OutputWatch watch;
    GameClient player;
    world_tile home{};
    const std::string refused_line = "sent a refused message (empty, type NONE)";
    const std::string let_go_line = "of its output wait unacknowledged";
    watch.await(refused_line);
    watch.await(let_go_line);
    ASSERT_NO_FATAL_FAILURE(start_beside_steady_player(server, watch, player, home, {"--limits", limits_path}));

    const auto attack = [&](const FloodPlan& plan, const std::string& name, const char* tag) {
        FloodState state(20261230, name);
        AddressAttackCounts counts;
        const AddressAttackOutcome outcome = run_address_attack(
            server, watch, player, home, flood_from_one_address(plan, state), counts, plan.what, tag);
        std::printf("%s: %lld messages, %lld replies counted\n", plan.what, static_cast<long long>(state.sent.load()),
                    static_cast<long long>(state.replies.load()));
        return std::tuple{outcome, state.replies.load(), state.connections.load()};
    };
    {
        SCOPED_TRACE("empty messages");
        const auto [outcome, replies, logins] = attack(empty_messages(), "empty_sender", "empty");
        expect_the_others_served(outcome, watch, address_attack_log_bytes_per_s, logins);
        EXPECT_TRUE(watch.said(refused_line));
    }
    {
        SCOPED_TRACE("packets of 1 and 2 MiB");
        const auto [outcome, replies, logins] = attack(packets_of_mebibytes(), "big_sender", "big");
        expect_the_others_served(outcome, watch, address_attack_log_bytes_per_s, logins);
        EXPECT_EQ(replies, 0) << "packets read and answered";
    }
    {
        SCOPED_TRACE("camera saves at the budget");
        const auto [outcome, replies, logins] = attack(camera_saves_at_the_budget(), "camera_saver", "camera");
        expect_the_others_served(outcome, watch, camera_saves_log_bytes_per_s, logins);
    }
    {
        SCOPED_TRACE("a peer that acknowledges nothing");
        const auto [outcome, replies, logins] = attack(acknowledging_nothing(), "deaf_player", "deaf");
        expect_the_others_served(outcome, watch, address_attack_log_bytes_per_s, logins);
        EXPECT_TRUE(watch.said(let_go_line));
    }
    expect_a_clean_stop(server, watch);
}

// CONNECTs that never read their answer, as a sender of forged source addresses makes them: from
// each of 12 addresses, 4 attempts whose host is then never serviced, the round made again every
// 4.5 s, about ten datagrams a second. Each takes a slot of the connection table as it comes.
constexpr std::size_t half_open_address_count = 12;
constexpr std::size_t half_open_attempts_per_address = 4;
constexpr f64 half_open_round_s = 4.5;
constexpr auto half_open_pace = std::chrono::milliseconds(5);

// A host bound to the address that has sent its CONNECTs and reads nothing more.
ENetHost* send_unanswered_connects(const std::string& address, u16 port, AddressAttackCounts& counts) {
    ENetAddress local{};
    if (enet_address_set_host_ip(&local, address.c_str()) != 0) return nullptr;
    ENetHost* host = enet_host_create(&local, half_open_attempts_per_address, 2, 0, 0);
    if (host == nullptr) return nullptr;
    ENetAddress server{};
    enet_address_set_host_ip(&server, "127.0.0.1");
    server.port = port;
    for (std::size_t i = 0; i < half_open_attempts_per_address; ++i) {
        if (enet_host_connect(host, &server, 2, 0) != nullptr) counts.attempts.fetch_add(1);
    }
    enet_host_flush(host);
    return host;
}

AddressAttacker half_open_connects(std::vector<std::string> addresses) {
    return [addresses = std::move(addresses)](u16 port, const std::string&, AddressAttackCounts& counts,
                                              const std::atomic<bool>& stop) {
        std::vector<ENetHost*> hosts;
        f64 round_s = 0;
        while (!stop.load()) {
            if (hosts.empty() || monotonic_seconds() - round_s >= half_open_round_s) {
                // A host destroyed says nothing to the server: its attempts stay half-open there.
                for (ENetHost* host : hosts) enet_host_destroy(host);
                hosts.clear();
                for (const std::string& address : addresses) {
                    if (ENetHost* host = send_unanswered_connects(address, port, counts)) hosts.push_back(host);
                }
                round_s = monotonic_seconds();
            }
            counts.holding.store(true);
            std::this_thread::sleep_for(half_open_pace);
        }
        for (ENetHost* host : hosts) enet_host_destroy(host);
    };
}

TEST(HostilePeers, HalfOpenConnectsFromManyAddressesLeaveRoomForANewcomer) {
    TestServer server;
    OutputWatch watch;
    GameClient player;
    world_tile home{};
    const std::string dropped_line = "had not finished their handshake within handshake_timeout_s";
    watch.await(dropped_line);
    ASSERT_NO_FATAL_FAILURE(start_beside_steady_player(server, watch, player, home));
    std::vector<std::string> addresses;
    for (std::size_t i = 0; i < half_open_address_count; ++i) addresses.push_back(fresh_loopback_address());
    AddressAttackCounts counts;
    const AddressAttackOutcome outcome =
        run_address_attack(server, watch, player, home, half_open_connects(addresses), counts, "half-open", "half");
    expect_the_others_served(outcome, watch);
    EXPECT_TRUE(watch.said(dropped_line)) << watch.tail;
    expect_a_clean_stop(server, watch);
}

// Several flooders from the attack's address at once, each logged in under a name of its own: the
// bounds of one player must hold for each of a household's players.
AddressAttacker floods_from_one_address(const FloodPlan& plan, std::vector<std::unique_ptr<FloodState>>& states) {
    return [&plan, &states](u16 port, const std::string& address, AddressAttackCounts& counts,
                            const std::atomic<bool>& stop) {
        std::vector<std::thread> flooders;
        for (const std::unique_ptr<FloodState>& state : states) {
            flooders.emplace_back(
                [&, flood = state.get()] { flood_from_one_address(plan, *flood)(port, address, counts, stop); });
        }
        for (std::thread& flooder : flooders) flooder.join();
        s64 connections = 0;
        for (const std::unique_ptr<FloodState>& state : states) connections += state->connections.load();
        counts.attempts.store(connections);
    };
}

std::vector<std::unique_ptr<FloodState>> flood_states(const std::string& prefix, s64 count) {
    std::vector<std::unique_ptr<FloodState>> states;
    for (s64 i = 0; i < count; ++i) {
        states.push_back(std::make_unique<FloodState>(20261230 + static_cast<u64>(i), prefix + std::to_string(i)));
    }
    return states;
}

s64 connections_of(const std::vector<std::unique_ptr<FloodState>>& states) {
    s64 connections = 0;
    for (const std::unique_ptr<FloodState>& state : states) connections += state->connections.load();
    return connections;
}

// A frame's budget of timetable changes, each another valid timetable, then about a frame's pause.
FloodPlan timetables_at_the_budget() {
    return {"timetables at the budget",
            [](GameClient& client, FloodState& state) {
                return send_all(client, state, ServerLimits{}.client_messages_per_frame, [&](s64) {
                    PlayerTimetable timetable = default_player_timetable();
                    const auto hour = static_cast<std::size_t>(state.next++ % player_timetable_slot_count);
                    timetable.slots[hour] = ELF_TIMETABLE_ACTIVITY::FREE_TIME;
                    return request_message(request_packet(RPC_CLIENT_ID::SET_PLAYER_TIMETABLE, timetable));
                });
            },
            4};
}

// Counts the rows the server writes, behind its back: `counter` names the table that holds the
// count, `event` the writes counted ("AFTER UPDATE OF timetable ON users").
void count_writes(const std::string& url, const std::string& counter, const std::string& event) {
    sql_run(url, "CREATE TABLE " + counter + " (n bigint NOT NULL); INSERT INTO " + counter + " VALUES (0)");
    sql_run(url, "CREATE FUNCTION count_" + counter + "() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN UPDATE " +
                     counter + " SET n = n + 1; RETURN NEW; END $$");
    sql_run(url, "CREATE TRIGGER " + counter + "_counted " + event + " FOR EACH ROW EXECUTE FUNCTION count_" + counter +
                     "()");
}

constexpr s64 frames_per_s = 240;
constexpr s64 household_players = 4;
// A flood of clock settings is stored once a second, besides the clock's own schedule.
constexpr s64 clock_rows_per_s = 2;

}  // namespace

// Four players of one address each change their timetable at the whole budget of messages a frame.
// Each change is answered, but a player's timetable is stored and its elf workers brought in line
// once a frame at most, and the answers draw on the player's output like any other.
TEST(HostilePeers, TimetableFloodsFromOneAddressLeaveTheOthersServedAndStoreOnceAFrame) {
    TestServer server;
    OutputWatch watch;
    GameClient player;
    world_tile home{};
    ASSERT_NO_FATAL_FAILURE(start_beside_steady_player(server, watch, player, home));
    count_writes(server.database_url, "timetable_writes", "AFTER UPDATE OF timetable ON users");

    const FloodPlan plan = timetables_at_the_budget();
    std::vector<std::unique_ptr<FloodState>> states = flood_states("timetabler_", household_players);
    AddressAttackCounts counts;
    const AddressAttackOutcome outcome = run_address_attack(
        server, watch, player, home, floods_from_one_address(plan, states), counts, plan.what, "timetables");
    s64 sent = 0;
    for (const std::unique_ptr<FloodState>& state : states) sent += state->sent.load();
    const s64 rows = sql_number(server.database_url, "SELECT n FROM timetable_writes");
    std::printf("timetables: %lld sent, %lld rows written in %.1f s\n", static_cast<long long>(sent),
                static_cast<long long>(rows), outcome.seconds);
    // The players' writes, one a frame at most, are logged as the camera's are.
    expect_the_others_served(outcome, watch, camera_saves_log_bytes_per_s, connections_of(states),
                             address_attack_memory_growth_kib);
    EXPECT_LE(rows, household_players * frames_per_s * static_cast<s64>(outcome.seconds + 1));
    expect_a_clean_stop(server, watch);
}

namespace {

// A frame's budget of world-clock settings, each another time of day, then about a frame's pause.
FloodPlan clock_settings_at_the_budget() {
    return {"clock settings at the budget",
            [](GameClient& client, FloodState& state) {
                return send_all(client, state, ServerLimits{}.client_messages_per_frame, [&](s64) {
                    const auto phase = static_cast<f64>(state.next++ % 86400);
                    return request_message(request_packet(RPC_CLIENT_ID::DEBUG_SET_WORLD_CLOCK, phase, 1.0));
                });
            },
            4};
}

}  // namespace

// Four players of one address, local as a developer's are, each set the world clock at the whole
// budget of messages a frame. A frame applies and broadcasts only the last setting it was sent,
// and the clock is stored a few times a second at most, however many settings come.
TEST(HostilePeers, ClockFloodsFromOneAddressLeaveTheOthersServedAndStoreAFewRowsASecond) {
    TestServer server;
    OutputWatch watch;
    GameClient player;
    world_tile home{};
    ASSERT_NO_FATAL_FAILURE(start_beside_steady_player(server, watch, player, home));
    count_writes(server.database_url, "clock_writes", "AFTER INSERT OR UPDATE ON world_clock");

    const FloodPlan plan = clock_settings_at_the_budget();
    std::vector<std::unique_ptr<FloodState>> states = flood_states("clock_setter_", household_players);
    AddressAttackCounts counts;
    const AddressAttackOutcome outcome = run_address_attack(
        server, watch, player, home, floods_from_one_address(plan, states), counts, plan.what, "clocks");
    s64 sent = 0;
    for (const std::unique_ptr<FloodState>& state : states) sent += state->sent.load();
    const s64 rows = sql_number(server.database_url, "SELECT n FROM clock_writes");
    std::printf("clock settings: %lld sent, %lld rows written in %.1f s\n", static_cast<long long>(sent),
                static_cast<long long>(rows), outcome.seconds);
    expect_the_others_served(outcome, watch, address_attack_log_bytes_per_s, connections_of(states),
                             address_attack_memory_growth_kib);
    EXPECT_LE(rows, clock_rows_per_s * static_cast<s64>(outcome.seconds + 1));
    expect_a_clean_stop(server, watch);
}

namespace {

// A frame's budget of order-book questions about one exchange, then about a frame's pause.
FloodPlan order_book_questions(const PlacedBlock& exchange) {
    return {"order-book questions at the budget",
            [exchange](GameClient& client, FloodState& state) {
                // Each connection is a client of its own: its watch is set as its batches begin.
                client.watch_arrivals([&state](const TestMessage& message) {
                    if (event_of(RPC_SERVER_ID::BID_ORDERS_SNAPSHOT)(message) ||
                        event_of(RPC_SERVER_ID::ASK_ORDERS_SNAPSHOT)(message)) {
                        state.replies.fetch_add(1);
                        state.reply_bytes.fetch_add(std::ssize(message));
                    }
                });
                return send_all(client, state, ServerLimits{}.client_messages_per_frame, [&](s64 i) {
                    const RPC_CLIENT_ID id = i % 2 == 0 ? RPC_CLIENT_ID::GET_BID_ORDERS : RPC_CLIENT_ID::GET_ASK_ORDERS;
                    return request_message(request_packet(id, exchange.tile, exchange.id));
                });
            },
            4};
}

// An exchange at the keeper's home with a full book of resting bids, one unit of gold each, so
// that every answer about it is kilobytes. `between` serves the others while it is made.
std::optional<PlacedBlock> exchange_with_a_full_book(const TestServer& server, Colony& keeper,
                                                     const TestTurn& between) {
    const std::string& url = server.database_url;
    if (!join(keeper, server, "book_keeper")) return std::nullopt;
    const std::optional<PlacedBlock> exchange = place_exchange(keeper);
    if (!exchange) return std::nullopt;
    const s64 orders = ServerLimits{}.resting_orders_per_player;
    const u8 gold = to_underlying(ITEM_TYPE::GOLD);
    const u8 log = to_underlying(ITEM_TYPE::LOG);
    keeper.client().request(RPC_CLIENT_ID::EXCHANGE_DEPOSIT, exchange->tile, exchange->id, gold, orders);
    const std::string held =
        "SELECT coalesce(sum(s.count), 0) FROM item_stacks s JOIN item_slots l ON l.stack_id = "
        "s.id WHERE l.owner_kind = 5 AND s.owner_id = " +
        std::to_string(keeper.client().player());
    const auto stored = [&](const std::string& query) {
        return eventually(
            keeper.client(),
            [&] {
                between();
                return sql_number(url, query) == orders;
            },
            90);
    };
    if (!stored(held)) return std::nullopt;
    for (s64 i = 0; i < orders; ++i) {
        keeper.client().request(RPC_CLIENT_ID::BID_ORDER, exchange->tile, exchange->id, log, s64{1}, s64{1});
        if (i % 32 == 31) settle(keeper.client());
        between();
    }
    if (!stored("SELECT count(*) FROM bid_orders")) return std::nullopt;
    return exchange;
}

}  // namespace

// Four players of one address ask for a full order book at the whole budget of messages a frame:
// each answer is some 9 KB for a request of 27 bytes. The answers draw on each player's output,
// so that the questions past it wait like any other message.
TEST(HostilePeers, OrderBookFloodsFromOneAddressLeaveTheOthersServed) {
    TestServer server;
    OutputWatch watch;
    GameClient player;
    world_tile home{};
    ASSERT_NO_FATAL_FAILURE(start_beside_steady_player(server, watch, player, home));
    Colony keeper;
    const std::optional<PlacedBlock> exchange = exchange_with_a_full_book(server, keeper, [&] {
        watch.read(server);
        player.poll(0);
        player.connection().clear_inbox();
    });
    ASSERT_TRUE(exchange) << watch.tail;
    keeper.client().disconnect();
    // The book's rows are logged as they commit: their lines are read before the attack's are weighed.
    wait_until(
        [&] {
            const s64 before = watch.bytes;
            watch.read(server, 0.05);
            return watch.bytes == before;
        },
        [&] { player.poll(0); }, 10 * timing_slack);

    const FloodPlan plan = order_book_questions(*exchange);
    std::vector<std::unique_ptr<FloodState>> states = flood_states("book_reader_", household_players);
    AddressAttackCounts counts;
    const AddressAttackOutcome outcome = run_address_attack(
        server, watch, player, home, floods_from_one_address(plan, states), counts, plan.what, "books");
    s64 replies = 0;
    s64 reply_bytes = 0;
    for (const std::unique_ptr<FloodState>& state : states) {
        replies += state->replies.load();
        reply_bytes += state->reply_bytes.load();
    }
    std::printf("order books: %lld answers of %lld bytes in all\n", static_cast<long long>(replies),
                static_cast<long long>(reply_bytes));
    expect_the_others_served(outcome, watch, address_attack_log_bytes_per_s, connections_of(states),
                             address_attack_memory_growth_kib);
    // Each player is answered its burst and then its rate, however it asks (the allowance refills
    // a little more while the last answers are on their way).
    const ServerLimits limits;
    const f64 allowed = limits.answer_bytes_per_burst + limits.answer_bytes_per_s * (outcome.seconds + 1);
    EXPECT_LE(static_cast<f64>(reply_bytes), household_players * allowed);
    expect_a_clean_stop(server, watch);
}

namespace {

// Ids and places no record has: the server refuses each command, or finds nothing to act on.
constexpr u64 id_of_nothing = u64{1} << 60;
constexpr world_tile tile_off_the_world{200000, -200000};

// A frame's budget of one command that names nothing there is, a batch every `batch_s`: a little
// less than the server takes from a client (its budget of messages a frame, or for walls the tiles
// of its area allowance), so that the flooders stay connected and the log weighs their commands
// rather than their logins. The sanitizer builds' server takes several times fewer.
constexpr f64 naming_nothing_batch_s = 0.010;

FloodPlan commands_naming_nothing(const char* what, std::function<Packet(const FloodState&)> make,
                                  f64 batch_s = naming_nothing_batch_s) {
    return {what,
            [make = std::move(make), batch_s](GameClient& client, FloodState& state) {
                const f64 began = monotonic_seconds();
                if (!send_all(client, state, ServerLimits{}.client_messages_per_frame,
                              [&](s64) { return request_message(make(state)); })) {
                    return false;
                }
                while (monotonic_seconds() - began < batch_s * timing_slack) client.poll(1);
                client.connection().clear_inbox();
                return true;
            },
            0};
}

world_tile home_corner(const FloodState& state) {
    return chunk_tile_to_world_tile(state.home, {0, 0});
}

std::vector<FloodPlan> floods_naming_nothing() {
    return {
        commands_naming_nothing("trees that are not there",
                                [](const FloodState& state) {
                                    return request_packet(RPC_CLIENT_ID::SELECT_TREE, home_corner(state),
                                                          id_of_nothing);
                                }),
        commands_naming_nothing("ores that are not there",
                                [](const FloodState& state) {
                                    return request_packet(RPC_CLIENT_ID::SELECT_ORE, home_corner(state), id_of_nothing);
                                }),
        commands_naming_nothing(
            "animals that are not there",
            [](const FloodState&) { return request_packet(RPC_CLIENT_ID::SELECT_HUNT_TARGET, id_of_nothing); }),
        commands_naming_nothing(
            "walls off the world",
            [](const FloodState&) { return request_packet(RPC_CLIENT_ID::SPAWN_WALL, tile_off_the_world); },
            static_cast<f64>(ServerLimits{}.client_messages_per_frame) / ServerLimits{}.area_tiles_per_s),
        commands_naming_nothing(
            "clock settings out of range",
            [](const FloodState&) { return request_packet(RPC_CLIENT_ID::DEBUG_SET_WORLD_CLOCK, f64{-1}, f64{1}); }),
    };
}

// What the log may take of such a flood: what the server writes anyway while five new accounts get
// their homes and starts beside the steady player (some 12 to 18 KB a second), and one line of each
// kind per address per interval. A line per command is megabytes a second, one per player and frame
// some 100 KB.
constexpr f64 commands_naming_nothing_log_bytes_per_s = 32 * 1024;

}  // namespace

// Four players of one address send, at the whole budget of messages a frame, commands that each
// name nothing there is; each kind in turn on one server. What the server writes of them is
// counted by their address and said once per interval, so the log grows by the attackers' logins
// and a few lines per interval, not by the commands.
TEST(HostilePeers, CommandsNamingNothingFromOneAddressCostTheLogLinesPerInterval) {
    TestServer server;
    OutputWatch watch;
    GameClient player;
    world_tile home{};
    ASSERT_NO_FATAL_FAILURE(start_beside_steady_player(server, watch, player, home));
    s64 round = 0;
    for (const FloodPlan& plan : floods_naming_nothing()) {
        SCOPED_TRACE(plan.what);
        std::vector<std::unique_ptr<FloodState>> states =
            flood_states("nothing_" + std::to_string(round) + "_", household_players);
        AddressAttackCounts counts;
        const std::string tag = "nothing_" + std::to_string(round++);
        const AddressAttackOutcome outcome = run_address_attack(
            server, watch, player, home, floods_from_one_address(plan, states), counts, plan.what, tag.c_str());
        s64 sent = 0;
        for (const std::unique_ptr<FloodState>& state : states) sent += state->sent.load();
        std::printf("%s: %lld commands sent, %.0f log bytes a second\n", plan.what, static_cast<long long>(sent),
                    outcome.log_bytes_per_s);
        expect_the_others_served(outcome, watch, commands_naming_nothing_log_bytes_per_s, connections_of(states),
                                 address_attack_memory_growth_kib);
    }
    expect_a_clean_stop(server, watch);
}
