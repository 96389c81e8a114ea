#include "support/message_forger.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <type_traits>

#include "engine/packet/protocol.h"
#include "game/world/tile_geometry.h"
#include "targets/server/adapters/cluster/node_protocol.h"

MessageForger::MessageForger(u64 seed, world_tile home) : random_(seed), home_(home) {}

u64 MessageForger::below(u64 bound) {
    return bound == 0 ? 0 : random_() % bound;
}

bool MessageForger::one_in(u64 n) {
    return below(n) == 0;
}

void MessageForger::learn(u64 id) {
    if (known_ids_.size() < 256) known_ids_.push_back(id);
}

void MessageForger::learn(world_tile tile) {
    if (known_tiles_.size() < 256) known_tiles_.push_back(tile);
}

void MessageForger::learn(const DebugGameStateSnapshot& snapshot) {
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

TestMessage MessageForger::request(const RequestLayout& layout) {
    Packet packet;
    packet_write(packet, PACKET_TYPE::RPC);
    packet_write(packet, to_underlying(layout.id));
    for (const RequestField field : layout.fields) write_field(packet, field);
    return mutated(bytes_of(packet), 3);
}

TestMessage MessageForger::request_without_table_id() {
    static constexpr std::array<u16, 5> ids{0, rpc_client_id_count + 1, 0x100, 0x7fff, 0xffff};
    Packet packet;
    packet_write(packet, PACKET_TYPE::RPC);
    if (!one_in(8)) packet_write(packet, ids[below(ids.size())]);
    return mutated(bytes_of(packet), 1);
}

TestMessage MessageForger::login(std::string_view name) {
    Packet packet;
    packet_write(packet, PACKET_TYPE::LOGIN_REQUEST);
    packet_write(packet, name);
    return bytes_of(packet);
}

TestMessage MessageForger::broken_login() {
    static constexpr std::array<s64, 6> counts{
        -1, std::numeric_limits<s64>::min(), packet_count_limit + 1, std::numeric_limits<s64>::max(), 64, 1 << 20};
    Packet packet;
    packet_write(packet, PACKET_TYPE::LOGIN_REQUEST);
    if (!one_in(6)) packet_write(packet, counts[below(counts.size())]);
    TestMessage message = bytes_of(packet);
    for (u64 i = below(8); i > 0; --i) message.push_back(static_cast<u8>(random_()));
    return message;
}

TestMessage MessageForger::debug_query() {
    Packet packet;
    packet_write(packet, PACKET_TYPE::DEBUG_QUERY_GAME_STATE);
    write_tile(packet);
    write_tile(packet);
    packet_write(packet, id());
    return mutated(bytes_of(packet), 1);
}

TestMessage MessageForger::any_type() {
    TestMessage message{static_cast<u8>(one_in(2) ? below(12) : random_())};
    for (u64 length = below(48); length > 0; --length) message.push_back(static_cast<u8>(random_()));
    return message;
}

TestMessage MessageForger::hello(std::string_view self_id, u16 own_port) {
    static constexpr std::array<u16, 4> versions{node_protocol_version, 0, 2, 0xffff};
    Packet packet;
    packet_write(packet, NODE_PACKET_TYPE::HELLO);
    packet_write(packet, one_in(4) ? versions[below(versions.size())] : node_protocol_version);
    packet_write(packet, one_in(8) ? std::string(self_id) : node_id());
    write_endpoint(packet, own_port);
    return mutated(bytes_of(packet), 1);
}

TestMessage MessageForger::membership(u16 own_port) {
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

TestMessage MessageForger::heartbeat() {
    Packet packet;
    packet_write(packet, NODE_PACKET_TYPE::HEARTBEAT);
    packet_write(packet, node_id());
    return mutated(bytes_of(packet), 1);
}

TestMessage MessageForger::node_rpc() {
    static constexpr std::array<u16, 4> ids{to_underlying(RPC_NODE_ID::DEBUG_PING), 0, 2, 0xffff};
    Packet packet;
    packet_write(packet, NODE_PACKET_TYPE::NODE_RPC);
    packet_write(packet, ids[below(ids.size())]);
    packet_write(packet, odd_text());
    return mutated(bytes_of(packet), 1);
}

std::string MessageForger::odd_name() {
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

TestMessage MessageForger::bytes_of(const Packet& packet) {
    const std::span<const u8> bytes = packet_bytes(packet);
    return {bytes.begin(), bytes.end()};
}

TestMessage MessageForger::mutated(TestMessage message, std::size_t header) {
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

u64 MessageForger::id() {
    static constexpr std::array<u64, 6> ids{0, 1, 2, 0x7fffffffffffffff, 0x8000000000000000, ~u64{0}};
    if (!known_ids_.empty() && one_in(3)) return known_ids_[below(known_ids_.size())];
    return one_in(3) ? random_() : one_in(2) ? below(64) : ids[below(ids.size())];
}

s64 MessageForger::extreme_s64() {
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

s64 MessageForger::extreme_count() {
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
F MessageForger::extreme_float() {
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

s64 MessageForger::coordinate(s64 home, s64 scale) {
    if (one_in(4)) return home + static_cast<s64>(below(static_cast<u64>(scale) * 2 + 1)) - scale;
    return extreme_s64();
}

void MessageForger::write_tile(Packet& packet) {
    if (!known_tiles_.empty() && one_in(4)) {
        const world_tile known = known_tiles_[below(known_tiles_.size())];
        packet_write(packet, known.x);
        packet_write(packet, known.y);
        return;
    }
    packet_write(packet, coordinate(home_.x, 40));
    packet_write(packet, coordinate(home_.y, 40));
}

void MessageForger::write_chunk(Packet& packet) {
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

void MessageForger::write_terms(Packet& packet) {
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

void MessageForger::write_timetable(Packet& packet) {
    packet_write(packet, static_cast<u8>(one_in(2) ? 1 : random_()));
    for (std::size_t slot = 0; slot < 24; ++slot) {
        packet_write(packet, static_cast<u8>(one_in(2) ? 1 + below(4) : random_()));
    }
}

void MessageForger::write_field(Packet& packet, RequestField field) {
    switch (field) {
        case RequestField::U8:
            packet_write(packet, static_cast<u8>(one_in(2) ? below(16) : random_()));
            break;
        case RequestField::S32:
            packet_write(packet, static_cast<s32>(extreme_s64()));
            break;
        case RequestField::U64:
            packet_write(packet, id());
            break;
        case RequestField::S64:
            packet_write(packet, extreme_s64());
            break;
        case RequestField::F32:
            packet_write(packet, extreme_float<f32>());
            break;
        case RequestField::F64:
            packet_write(packet, extreme_float<f64>());
            break;
        case RequestField::TILE:
            write_tile(packet);
            break;
        case RequestField::CHUNK:
            write_chunk(packet);
            break;
        case RequestField::TERMS:
            write_terms(packet);
            break;
        case RequestField::TIMETABLE:
            write_timetable(packet);
            break;
    }
}

std::string MessageForger::node_id() {
    if (one_in(4)) return odd_text();
    return "hostile-" + std::to_string(below(12));
}

std::string MessageForger::odd_text() {
    static const std::array<std::string, 7> texts{
        "",         std::string(4096, 'h'), std::string(4097, 'h'), std::string("a\0b", 3), "\x1b]0;title\x07",
        "\xff\xfe", "bad id with spaces"};
    return texts[below(texts.size())];
}

void MessageForger::write_endpoint(Packet& packet, u16 own_port) {
    static const std::array<std::string, 7> hosts{
        "127.0.0.1",       "127.0.0.2", "", std::string("127.0.0.1\0x", 11), std::string(4096, '1'),
        "256.256.256.256", "0.0.0.0"};
    const std::array<u16, 4> ports{0, 1, own_port, static_cast<u16>(own_port + 1)};
    packet_write(packet, one_in(2) ? std::string_view(hosts[0]) : std::string_view(hosts[below(hosts.size())]));
    packet_write(packet, ports[below(ports.size())]);
}
