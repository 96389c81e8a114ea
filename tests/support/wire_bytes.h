// Spelling out wire bytes in tests: WireBytes appends little-endian values and counted strings, so
// an expected message reads field by field; the round trip writes a value, reads it back and
// writes the copy, which must give the same bytes. Test threads only.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "engine/packet/packet.h"

struct WireBytes {
    std::vector<u8> data;

    template <class T>
    WireBytes& put(T value) {
        u8 raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof(T));
        data.insert(data.end(), raw, raw + sizeof(T));
        return *this;
    }
    WireBytes& text(std::string_view s) {
        put<s64>(static_cast<s64>(s.size()));
        data.insert(data.end(), s.begin(), s.end());
        return *this;
    }
    WireBytes& zeros(std::size_t count) {
        data.resize(data.size() + count, 0);
        return *this;
    }
};

inline std::vector<u8> bytes_of(const Packet& packet) {
    std::span<const u8> bytes = packet_bytes(packet);
    return {bytes.begin(), bytes.end()};
}

// The wire form of one value, for a test that includes engine/packet/serializer.h.
template <class T>
std::vector<u8> wire_of(const T& value) {
    Packet packet;
    packet_write(packet, value);
    return bytes_of(packet);
}

template <class T>
s64 wire_size(const T& value) {
    return static_cast<s64>(wire_of(value).size());
}

// Reads `bytes` into `into`, expecting the read to succeed or to fail as `expect_ok` says.
template <class T>
T read_back(const std::vector<u8>& bytes, T into, bool expect_ok) {
    Packet packet = packet_from_bytes(bytes);
    EXPECT_EQ(packet_read(packet, &into), expect_ok);
    EXPECT_EQ(packet.failed, !expect_ok);
    return into;
}

// Reading the bytes of `value` back takes all of them, and the copy writes the same bytes.
template <class T>
void expect_round_trip(const T& value) {
    std::vector<u8> bytes = wire_of(value);
    Packet packet = packet_from_bytes(bytes);
    T back{};
    ASSERT_TRUE(packet_read(packet, &back));
    EXPECT_EQ(packet.cursor, packet.count);
    EXPECT_EQ(wire_of(back), bytes);
}
