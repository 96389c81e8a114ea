// Hostile peers against the real binary: mutated and extreme forms of every client request and of
// every node message, before and after login, while a well-behaved player keeps playing. Nothing
// may crash, hang or leak (run it in the sanitizer builds too), the player must go on being
// answered, the server must stop cleanly, and a restart on the same database must start clean.
//
// HOSTILE_PEERS_SEED picks the run and HOSTILE_PEERS_MESSAGES its length (short by default, so the
// test suite stays quick; a long run takes a million). HOSTILE_PEERS_OUTPUT names a file that gets
// everything the server wrote, for reading a long run afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/packet/packet.h"
#include "engine/packet/protocol.h"
#include "engine/platform/clock.h"
#include "game/world/tile_geometry.h"
#include "support/game_client.h"
#include "support/server_process.h"
#include "support/test_client.h"
#include "targets/server/adapters/cluster/node_protocol.h"
#include "targets/server/adapters/rpc/rpc_client_ids.h"
#include "targets/server/adapters/rpc/server_events.h"

namespace {

using Bytes = std::vector<u8>;

u64 environment_number(const char* name, u64 fallback) {
    const char* text = std::getenv(name);
    return text == nullptr || *text == '\0' ? fallback : std::strtoull(text, nullptr, 10);
}

// The fields a request's arguments are made of, in wire order.
enum class Field : u8 {
    U8,
    S32,
    U64,  // an id
    S64,  // an amount, a price or a volume
    F32,
    F64,
    TILE,       // two s64
    CHUNK,      // two s64, a chunk key
    TERMS,      // a counted array of 288-byte contract terms
    TIMETABLE,  // 25 bytes: a version and 24 activities
};

struct RequestLayout {
    RPC_CLIENT_ID id;
    std::vector<Field> fields;
};

const std::vector<RequestLayout>& request_layouts() {
    using enum Field;
    using enum RPC_CLIENT_ID;
    static const std::vector<RequestLayout> layouts{
        {ACCEPT_PLAYER_CONTRACT, {U64}},
        {ASK_ORDER, {TILE, U64, U8, S64, S64}},
        {BID_ORDER, {TILE, U64, U8, S64, S64}},
        {BREAK_PLAYER_CONTRACT, {U64}},
        {CANCEL_ORDER, {TILE, U64, U8, U64}},
        {CRAFT_ORDER, {U64, TILE, U8, U8, S32}},
        {DEBUG_CLEAR_WORLD, {}},
        {DEBUG_SET_WORLD_CLOCK, {F64, F64}},
        {DESUBSCRIBE_FROM_EXCHANGE, {TILE, U64}},
        {EXCHANGE_DEPOSIT, {TILE, U64, U8, S64}},
        {EXCHANGE_WITHDRAW, {TILE, U64, U8, S64}},
        {GATHER, {TILE, TILE}},
        {GET_ASK_ORDERS, {TILE, U64}},
        {GET_BID_ORDERS, {TILE, U64}},
        {GET_ECONOMY_SNAPSHOT, {}},
        {GET_EXCHANGE_ITEMS, {TILE, U64}},
        {GET_PLAYER_TIMETABLE, {}},
        {GET_TRANSACTIONS, {TILE, U64}},
        {PROPOSE_PLAYER_CONTRACT, {U64, U64, TERMS, U64}},
        {REAP_WHEATS, {TILE, TILE}},
        {REJECT_PLAYER_CONTRACT, {U64}},
        {REMOVE_CRAFT_ORDER, {U64, TILE, U64}},
        {SAVE_CAMERA_POSITION, {F32, F32}},
        {SELECT_HUNT_TARGET, {U64}},
        {SELECT_ORE, {TILE, U64}},
        {SELECT_TREE, {TILE, U64}},
        {SET_PLAYER_TIMETABLE, {TIMETABLE}},
        {SPAWN_BED, {TILE}},
        {SPAWN_ELF, {TILE}},
        {SPAWN_ENTITY, {U8, TILE}},
        {SPAWN_EXCHANGE, {TILE}},
        {SPAWN_STOCKPILE, {TILE, TILE}},
        {SPAWN_WALL, {TILE}},
        {SPAWN_WHEATS, {TILE, TILE}},
        {SPAWN_WORKSHOP, {TILE, U8}},
        {SUBSCRIBE_CHUNK, {CHUNK}},
        {SUBSCRIBE_TO_EXCHANGE, {TILE, U64}},
        {UNSUBSCRIBE_CHUNK, {CHUNK}},
    };
    return layouts;
}

// Makes the messages: each a well-formed message with extreme values, then perhaps mutated.
class Forger {
public:
    Forger(u64 seed, world_tile home) : random_(seed), home_(home) {}

    u64 below(u64 bound) { return bound == 0 ? 0 : random_() % bound; }
    bool one_in(u64 n);

    // Ids and tiles of things that exist (players, elf workers, exchanges, fields), so that requests
    // also reach the rules behind the lookups.
    void learn(u64 id) {
        if (known_ids_.size() < 256) known_ids_.push_back(id);
    }
    void learn(world_tile tile) {
        if (known_tiles_.size() < 256) known_tiles_.push_back(tile);
    }
    void learn(const DebugGameStateSnapshot& snapshot) {
        for (s64 i = 0; i < std::min<s64>(snapshot.exchange_count, debug_exchange_limit); ++i) {
            const DebugBlockEntry& exchange = snapshot.exchanges[static_cast<std::size_t>(i)];
            learn(exchange.id.value);
            learn(world_tile{exchange.tile_x, exchange.tile_y});
        }
        for (s64 i = 0; i < std::min<s64>(snapshot.elf_count, debug_elf_limit); ++i) {
            learn(snapshot.korbu[static_cast<std::size_t>(i)].id.value);
        }
        for (s64 i = 0; i < std::min<s64>(snapshot.wheat_count, debug_wheat_limit); i += 8) {
            const DebugWheatEntry& wheat = snapshot.wheats[static_cast<std::size_t>(i)];
            learn(world_tile{wheat.tile_x, wheat.tile_y});
        }
    }

    // A request of the table, in one of its forms.
    Bytes request(const RequestLayout& layout) {
        Packet packet;
        packet_write(packet, PACKET_TYPE::RPC);
        packet_write(packet, to_underlying(layout.id));
        for (const Field field : layout.fields) write_field(packet, field);
        return mutated(bytes_of(packet), 3);
    }
    // A request id outside the table, or no id at all.
    Bytes request_without_table_id() {
        static constexpr std::array<u16, 5> ids{0, rpc_client_id_count + 1, 0x100, 0x7fff, 0xffff};
        Packet packet;
        packet_write(packet, PACKET_TYPE::RPC);
        if (!one_in(8)) packet_write(packet, ids[below(ids.size())]);
        return mutated(bytes_of(packet), 1);
    }
    Bytes login(std::string_view name) {
        Packet packet;
        packet_write(packet, PACKET_TYPE::LOGIN_REQUEST);
        packet_write(packet, name);
        return bytes_of(packet);
    }
    // A login that no reader can take: a count beyond the limit or beyond the bytes, or none.
    Bytes broken_login() {
        static constexpr std::array<s64, 6> counts{
            -1, std::numeric_limits<s64>::min(), packet_count_limit + 1, std::numeric_limits<s64>::max(), 64, 1 << 20};
        Packet packet;
        packet_write(packet, PACKET_TYPE::LOGIN_REQUEST);
        if (!one_in(6)) packet_write(packet, counts[below(counts.size())]);
        Bytes message = bytes_of(packet);
        for (u64 i = below(8); i > 0; --i) message.push_back(static_cast<u8>(random_()));
        return message;
    }
    Bytes debug_query() {
        Packet packet;
        packet_write(packet, PACKET_TYPE::DEBUG_QUERY_GAME_STATE);
        write_tile(packet);
        write_tile(packet);
        packet_write(packet, id());
        return mutated(bytes_of(packet), 1);
    }
    // Any type byte, the unhandled ones and the server's own among them, with any body.
    Bytes any_type() {
        Bytes message{static_cast<u8>(one_in(2) ? below(12) : random_())};
        for (u64 length = below(48); length > 0; --length) message.push_back(static_cast<u8>(random_()));
        return message;
    }

    Bytes hello(std::string_view self_id, u16 own_port) {
        static constexpr std::array<u16, 4> versions{node_protocol_version, 0, 2, 0xffff};
        Packet packet;
        packet_write(packet, NODE_PACKET_TYPE::HELLO);
        packet_write(packet, one_in(4) ? versions[below(versions.size())] : node_protocol_version);
        packet_write(packet, one_in(8) ? std::string(self_id) : node_id());
        write_endpoint(packet, own_port);
        return mutated(bytes_of(packet), 1);
    }
    Bytes membership(u16 own_port) {
        Packet packet;
        packet_write(packet, NODE_PACKET_TYPE::MEMBERSHIP);
        const u64 members = below(6);
        packet_write(packet, one_in(4) ? extreme_count() : static_cast<s64>(members));
        for (u64 i = 0; i < members; ++i) {
            packet_write(packet, node_id());
            write_endpoint(packet, own_port);
        }
        return mutated(bytes_of(packet), 1);
    }
    Bytes heartbeat() {
        Packet packet;
        packet_write(packet, NODE_PACKET_TYPE::HEARTBEAT);
        packet_write(packet, node_id());
        return mutated(bytes_of(packet), 1);
    }
    Bytes node_rpc() {
        static constexpr std::array<u16, 4> ids{to_underlying(RPC_NODE_ID::DEBUG_PING), 0, 2, 0xffff};
        Packet packet;
        packet_write(packet, NODE_PACKET_TYPE::NODE_RPC);
        packet_write(packet, ids[below(ids.size())]);
        packet_write(packet, odd_text());
        return mutated(bytes_of(packet), 1);
    }

    // Names that a server may refuse or must store and read back intact.
    std::string odd_name() {
        static const std::array<std::string, 12> names{"",
                                                       "gaia",
                                                       std::string(4096, 'n'),
                                                       std::string(300, 'x'),
                                                       std::string("nul\0name", 8),
                                                       "\x01\x02\x1b[31mred",
                                                       "tab\tand\nnewline",
                                                       "\xff\xfe\xc0\xaf",
                                                       "\xe2\x82",
                                                       "quote'\"\\;--",
                                                       "  ",
                                                       "\xc3\xa9lf"};
        return names[below(names.size())];
    }

private:
    static Bytes bytes_of(const Packet& packet) {
        const std::span<const u8> bytes = packet_bytes(packet);
        return {bytes.begin(), bytes.end()};
    }

    // Kept whole most of the time, so the handlers behind the reader see the extreme values;
    // otherwise cut short, lengthened, or with bytes after the header overwritten.
    Bytes mutated(Bytes message, std::size_t header) {
        switch (below(8)) {
            case 0:
                if (one_in(8)) {
                    message.resize(below(header));
                } else if (message.size() > header) {
                    message.resize(header + below(message.size() - header));
                }
                break;
            case 1:
                for (u64 extra = 1 + below(64); extra > 0; --extra) message.push_back(static_cast<u8>(random_()));
                break;
            case 2:
                for (u64 flips = 1 + below(4); flips > 0 && message.size() > header; --flips) {
                    message[header + below(message.size() - header)] = static_cast<u8>(random_());
                }
                break;
            default:
                break;
        }
        return message;
    }

    u64 id() {
        static constexpr std::array<u64, 6> ids{0, 1, 2, 0x7fffffffffffffff, 0x8000000000000000, ~u64{0}};
        if (!known_ids_.empty() && one_in(3)) return known_ids_[below(known_ids_.size())];
        return one_in(3) ? random_() : one_in(2) ? below(64) : ids[below(ids.size())];
    }
    s64 extreme_s64() {
        static constexpr std::array<s64, 9> values{0,
                                                   1,
                                                   -1,
                                                   std::numeric_limits<s64>::min(),
                                                   std::numeric_limits<s64>::max(),
                                                   std::numeric_limits<s64>::min() + 1,
                                                   s64{1} << 32,
                                                   -(s64{1} << 31),
                                                   s64{1} << 62};
        return one_in(3)   ? static_cast<s64>(random_())
               : one_in(2) ? static_cast<s64>(below(100)) - 10
                           : values[below(values.size())];
    }
    s64 extreme_count() {
        static constexpr std::array<s64, 7> counts{-1,
                                                   std::numeric_limits<s64>::min(),
                                                   packet_count_limit,
                                                   packet_count_limit + 1,
                                                   std::numeric_limits<s64>::max(),
                                                   17,
                                                   s64{1} << 40};
        return counts[below(counts.size())];
    }
    template <class F>
    F extreme_float() {
        using limits = std::numeric_limits<F>;
        static constexpr std::array<F, 10> values{limits::quiet_NaN(),
                                                  -limits::quiet_NaN(),
                                                  limits::infinity(),
                                                  -limits::infinity(),
                                                  limits::max(),
                                                  limits::lowest(),
                                                  limits::denorm_min(),
                                                  F(0),
                                                  F(-0.0),
                                                  F(1e30)};
        if (one_in(3)) return static_cast<F>(static_cast<f64>(below(2000)) / 100.0 - 5.0);
        if (one_in(3)) {
            using U = std::conditional_t<sizeof(F) == 4, u32, u64>;
            return std::bit_cast<F>(static_cast<U>(random_()));
        }
        return values[below(values.size())];
    }
    // Near the good player's home a quarter of the time, so requests reach the world it plays in.
    s64 coordinate(s64 home, s64 scale) {
        if (one_in(4)) return home + static_cast<s64>(below(static_cast<u64>(scale) * 2 + 1)) - scale;
        return extreme_s64();
    }
    void write_tile(Packet& packet) {
        if (!known_tiles_.empty() && one_in(4)) {
            const world_tile known = known_tiles_[below(known_tiles_.size())];
            packet_write(packet, known.x);
            packet_write(packet, known.y);
            return;
        }
        packet_write(packet, coordinate(home_.x, 40));
        packet_write(packet, coordinate(home_.y, 40));
    }
    // Chunks near home stay within a few chunks and the others far outside any world, so that a long
    // run does not generate an ever larger world.
    void write_chunk(Packet& packet) {
        static constexpr std::array<s64, 6> far{std::numeric_limits<s64>::min(),
                                                std::numeric_limits<s64>::max(),
                                                s64{1} << 31,
                                                -(s64{1} << 31),
                                                s64{1} << 58,
                                                -(s64{1} << 58) + 1};
        const chunk_key home = chunk_key_of_tile(home_);
        for (const s64 centre : {home.x, home.y}) {
            packet_write(packet, one_in(2) ? centre + static_cast<s64>(below(7)) - 3 : far[below(far.size())]);
        }
    }
    void write_terms(Packet& packet) {
        const u64 terms = below(4) == 0 ? 17 + below(3) : below(17);
        packet_write(packet, one_in(5) ? extreme_count() : static_cast<s64>(terms));
        for (u64 i = 0; i < terms; ++i) {
            packet_write(packet, one_in(2) ? static_cast<s64>(below(9)) : extreme_s64());  // kind
            packet_write(packet, extreme_s64());
            packet_write(packet, extreme_s64());
            packet_write(packet, one_in(2) ? static_cast<s64>(below(300)) : extreme_s64());  // text length
            for (std::size_t b = 0; b < 256; ++b) packet_write(packet, static_cast<u8>(one_in(4) ? random_() : 'a'));
        }
    }
    void write_timetable(Packet& packet) {
        packet_write(packet, static_cast<u8>(one_in(2) ? 1 : random_()));
        for (std::size_t slot = 0; slot < 24; ++slot) {
            packet_write(packet, static_cast<u8>(one_in(2) ? 1 + below(4) : random_()));
        }
    }
    void write_field(Packet& packet, Field field) {
        switch (field) {
            case Field::U8:
                packet_write(packet, static_cast<u8>(one_in(2) ? below(16) : random_()));
                break;
            case Field::S32:
                packet_write(packet, static_cast<s32>(extreme_s64()));
                break;
            case Field::U64:
                packet_write(packet, id());
                break;
            case Field::S64:
                packet_write(packet, extreme_s64());
                break;
            case Field::F32:
                packet_write(packet, extreme_float<f32>());
                break;
            case Field::F64:
                packet_write(packet, extreme_float<f64>());
                break;
            case Field::TILE:
                write_tile(packet);
                break;
            case Field::CHUNK:
                write_chunk(packet);
                break;
            case Field::TERMS:
                write_terms(packet);
                break;
            case Field::TIMETABLE:
                write_timetable(packet);
                break;
        }
    }

    // A few ids and endpoints over and over, so the node list is tried at its edges without growing
    // past what a run can reach.
    std::string node_id() {
        if (one_in(4)) return odd_text();
        return "hostile-" + std::to_string(below(12));
    }
    std::string odd_text() {
        static const std::array<std::string, 7> texts{
            "",         std::string(4096, 'h'), std::string(4097, 'h'), std::string("a\0b", 3), "\x1b]0;title\x07",
            "\xff\xfe", "bad id with spaces"};
        return texts[below(texts.size())];
    }
    void write_endpoint(Packet& packet, u16 own_port) {
        static const std::array<std::string, 7> hosts{
            "127.0.0.1",       "127.0.0.2", "", std::string("127.0.0.1\0x", 11), std::string(4096, '1'),
            "256.256.256.256", "0.0.0.0"};
        const std::array<u16, 4> ports{0, 1, own_port, static_cast<u16>(own_port + 1)};
        packet_write(packet, one_in(2) ? std::string_view(hosts[0]) : std::string_view(hosts[below(hosts.size())]));
        packet_write(packet, ports[below(ports.size())]);
    }

    std::mt19937_64 random_;
    world_tile home_;
    std::vector<u64> known_ids_;
    std::vector<world_tile> known_tiles_;
};

bool Forger::one_in(u64 n) {
    return below(n) == 0;
}

// Clearing the world is a logged-in loopback player's right, not an attack; a mutated or random
// message of the logged-in peer that spells it is turned into request 0.
void spare_the_world(Bytes& message) {
    const u16 reset = to_underlying(RPC_CLIENT_ID::DEBUG_CLEAR_WORLD);
    if (message.size() >= 3 && message[0] == to_underlying(PACKET_TYPE::RPC) &&
        (message[1] | (message[2] << 8)) == reset) {
        message[1] = 0;
    }
}

// What the server wrote is read as the run goes, so that its pipes never fill, and checked for any
// sign of a fault; only the last lines are kept for the failure message.
struct OutputWatch {
    std::ofstream copy{std::getenv("HOSTILE_PEERS_OUTPUT") ? std::getenv("HOSTILE_PEERS_OUTPUT") : ""};
    std::vector<std::string> findings;
    std::string tail;
    s64 warnings = 0;

    void read(TestServer& server) {
        wait_for_stdout(server.process, "\x01", 0.002);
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
        if (copy.is_open()) copy << text;
        tail += text;
        if (tail.size() > 8192) tail.erase(0, tail.size() - 8192);
    }
};

// A hostile connection that comes back whenever the server lets it go.
struct Hostile {
    TestClient client;
    s64 reconnects = 0;
};

bool ensure_connected(std::unique_ptr<Hostile>& hostile, u16 port) {
    if (hostile->client.connected()) return true;
    const s64 reconnects = hostile->reconnects + 1;
    hostile = std::make_unique<Hostile>();
    hostile->reconnects = reconnects;
    return hostile->client.connect(port);
}

// Sends an empty message and waits for an ERROR: the server has read what came before (one
// ordered channel), which keeps the sender from running ahead of the server.
bool answered(TestClient& client, const TestTurn& between) {
    const Bytes error{1, 1, 0};
    client.clear_inbox();
    return client.send(Bytes{}) &&
           client.wait_for([&](const TestMessage& m) { return m == error; }, between, 60).has_value();
}

// `between` keeps reading the server's output while the reply is awaited, so a slow server never
// blocks on a full pipe.
bool timetable_answered(GameClient& player, const TestTurn& between) {
    player.connection().clear_inbox();
    if (!player.request(RPC_CLIENT_ID::GET_PLAYER_TIMETABLE)) return false;
    return player.connection().wait_for(event_of(RPC_SERVER_ID::PLAYER_TIMETABLE_SNAPSHOT), between, 60).has_value();
}

// A newcomer on a connection of its own: the name is refused or taken, and the reply says which.
std::optional<LOGIN_RESULT> login_once(u16 port, std::string_view name) {
    GameClient newcomer;
    if (!newcomer.connect(port)) return std::nullopt;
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

TEST(HostilePeers, MutatedMessagesOfEveryKindLeaveThePlayerServedAndTheDatabaseClean) {
    const u64 seed = environment_number("HOSTILE_PEERS_SEED", 20261229);
    const u64 message_count = environment_number("HOSTILE_PEERS_MESSAGES", 6000);
    const u16 node_port = free_udp_port();
    const std::vector<std::string> arguments{"--node-id", "target", "--node-advertise", node_endpoint(node_port)};

    TestServer server;
    ASSERT_TRUE(start_test_server(server, arguments));
    ASSERT_TRUE(wait_for_server_ready(server, 120)) << server_output(server);
    OutputWatch watch;
    watch.read(server);

    GameClient player;
    ASSERT_TRUE(player.connect(server.port));
    const std::optional<world_tile> home = player.login_and_onboard("steady_player", 180);
    ASSERT_TRUE(home.has_value()) << server_output(server);
    const chunk_key home_chunk = chunk_key_of_tile(*home);
    ASSERT_TRUE(player.subscribe_and_wait(ChunkSet{home_chunk}, 180));

    // Odd names, each the first login of its connection; a taken name and the reserved one are refused.
    Forger forger(seed, *home);
    EXPECT_EQ(login_once(server.port, "gaia"), LOGIN_RESULT::UNKNOWN_ACCOUNT);
    EXPECT_EQ(login_once(server.port, "steady_player"), LOGIN_RESULT::ALREADY_LOGGED_IN);
    for (int i = 0; i < 12; ++i) EXPECT_TRUE(login_once(server.port, forger.odd_name()).has_value());

    auto stranger = std::make_unique<Hostile>();  // never logs in
    auto node = std::make_unique<Hostile>();      // speaks to the node host
    ASSERT_TRUE(stranger->client.connect(server.port));
    ASSERT_TRUE(node->client.connect(node_port));
    GameClient intruder_login;  // logged in, attacks with requests
    ASSERT_TRUE(intruder_login.connect(server.port));
    const std::optional<GameLogin> intruder_id = intruder_login.login("intruder");
    ASSERT_TRUE(intruder_id.has_value());
    forger.learn(intruder_id->player);
    forger.learn(player.player());
    // Exchanges for the orders, deposits and subscriptions to find.
    for (const s64 offset : {-6, 6, 10}) {
        ASSERT_TRUE(
            intruder_login.request(RPC_CLIENT_ID::SPAWN_EXCHANGE, world_tile{home->x + offset, home->y + offset}));
    }
    const world_tile near_first{home->x - 48, home->y - 48};
    const world_tile near_second{home->x + 48, home->y + 48};

    const TestTurn read_output = [&] { watch.read(server); };
    const std::vector<RequestLayout>& layouts = request_layouts();
    const f64 started = monotonic_seconds();
    u64 sent = 0;
    bool node_list_filled = false;
    s64 rounds = 0;
    while (sent < message_count) {
        // Half-way, the node list is driven to its limit, and the rest of the run meets it full.
        if (!node_list_filled && sent >= message_count / 2) node_list_filled = fill_the_node_list(node->client);
        // A batch from each hostile peer, then one turn of honest play.
        for (int i = 0; i < 64 && node->client.connected(); ++i, ++sent) {
            Bytes message;
            switch (forger.below(5)) {
                case 0:
                    message = forger.hello("target", node_port);
                    break;
                case 1:
                    message = forger.membership(node_port);
                    break;
                case 2:
                    message = forger.heartbeat();
                    break;
                case 3:
                    message = forger.node_rpc();
                    break;
                default:
                    message = forger.any_type();
                    break;
            }
            node->client.send(message);
        }
        for (int i = 0; i < 64 && stranger->client.connected(); ++i, ++sent) {
            const u64 pick = forger.below(10);
            const Bytes message = pick < 5   ? forger.request(layouts[forger.below(layouts.size())])
                                  : pick < 6 ? forger.broken_login()
                                  : pick < 8 ? forger.debug_query()
                                             : forger.any_type();
            stranger->client.send(message);
        }
        for (int i = 0; i < 64; ++i, ++sent) {
            const u64 pick = forger.below(16);
            const RequestLayout& layout = layouts[forger.below(layouts.size())];
            Bytes message = pick < 12   ? forger.request(layout)
                            : pick < 13 ? forger.request_without_table_id()
                            : pick < 14 ? forger.login(forger.odd_name())
                            : pick < 15 ? forger.debug_query()
                                        : forger.any_type();
            spare_the_world(message);
            intruder_login.connection().send(message);
        }
        intruder_login.connection().clear_inbox();

        // Read first, so that a failure below shows what the server said last, a sanitizer's report too.
        watch.read(server);
        ASSERT_TRUE(intruder_login.connection().connected()) << watch.tail;
        EXPECT_TRUE(answered(intruder_login.connection(), read_output)) << watch.tail;
        if (stranger->client.connected()) {
            EXPECT_TRUE(answered(stranger->client, read_output)) << watch.tail;
        }
        node->client.poll();
        node->client.clear_inbox();
        ASSERT_TRUE(ensure_connected(stranger, server.port)) << watch.tail;
        ASSERT_TRUE(ensure_connected(node, node_port)) << watch.tail;

        const world_tile wall{home->x + static_cast<s64>(forger.below(9)) - 4,
                              home->y + static_cast<s64>(forger.below(9)) - 4};
        ASSERT_TRUE(player.request(RPC_CLIENT_ID::SPAWN_WALL, wall));
        if (!timetable_answered(player, read_output)) {
            watch.read(server);
            FAIL() << "no timetable after " << sent
                   << " messages; player connected: " << player.connection().connected() << "\n"
                   << watch.tail;
        }
        watch.read(server);
        ASSERT_FALSE(server.process.exit_code.has_value()) << watch.tail;
        if (rounds % 8 == 0) {
            const std::optional<DebugGameStateSnapshot> seen = intruder_login.query(near_first, near_second);
            if (seen) forger.learn(*seen);
        }
        ++rounds;
    }
    EXPECT_TRUE(node_list_filled);
    const f64 elapsed = monotonic_seconds() - started;
    std::printf(
        "hostile peers: seed %llu, %llu messages in %.1f s, %lld rounds, %lld + %lld reconnects, %lld warnings\n",
        static_cast<unsigned long long>(seed), static_cast<unsigned long long>(sent), elapsed,
        static_cast<long long>(rounds), static_cast<long long>(stranger->reconnects),
        static_cast<long long>(node->reconnects), static_cast<long long>(watch.warnings));
    if (std::getenv("HOSTILE_PEERS_SHOW_OUTPUT") != nullptr) std::printf("%s\n", watch.tail.c_str());

    // A newcomer is still served in full, and the player still sees its world change.
    GameClient newcomer;
    ASSERT_TRUE(newcomer.connect(server.port));
    EXPECT_TRUE(newcomer.login_and_onboard("late_newcomer", 180).has_value()) << watch.tail;
    EXPECT_TRUE(timetable_answered(player, read_output));

    const std::optional<int> code = stop_test_server(server, SIGTERM, 120);
    watch.scan(server.process.out);
    watch.scan(server.process.err);
    EXPECT_EQ(code, 0) << watch.tail;
    EXPECT_TRUE(watch.findings.empty()) << watch.findings.front();

    // Whatever the attack left in the database, the next start reads it without complaint.
    TestServer again;
    ASSERT_TRUE(start_test_server(again, arguments, server.database_url));
    EXPECT_TRUE(wait_for_server_ready(again, 120)) << server_output(again);
    GameClient returning;
    ASSERT_TRUE(returning.connect(again.port));
    const std::optional<GameLogin> back = returning.login("steady_player");
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->result, LOGIN_RESULT::OK);
    EXPECT_EQ(stop_test_server(again, SIGINT, 120), 0) << server_output(again);
    EXPECT_EQ(server_output(again).find("[Error]"), std::string::npos) << server_output(again);
}

}  // namespace
