// Packet: the byte buffer that every client and node message is built in and parsed from, with the
// fixed-size value forms, counted strings and counted arrays that messages are made of.
//
// A write packet starts empty (a default `Packet` is a valid one) and grows as values are appended.
// A read packet holds a copy of the received bytes and a cursor. The first read that cannot be
// satisfied marks the packet failed, and every later read fails too, so a parser reads all its
// fields in a row and tests the outcome once. No read ever touches a byte past the end, and a
// count from the wire is checked against the bytes that are left before anything is allocated.
//
// Every value is the little-endian in-memory form of this x86-64 host, unaligned, with nothing
// between values. A Packet belongs to the thread that made it; the main thread builds and parses
// all client and node messages.
//
// Records with descriptions are written and read by engine/packet/serializer.h.
#pragma once

#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/distinct.h"
#include "engine/types.h"

static_assert(std::endian::native == std::endian::little, "the wire is the host's little-endian memory form");

// A write packet holds `count` bytes in a buffer of `allocated`; a read packet holds the `count`
// bytes received, of which `cursor` have been read.
struct Packet {
    std::unique_ptr<u8[]> data;  // null until the first write
    s64 count = 0;               // bytes in the buffer: the message's length when it is sent
    s64 cursor = 0;              // index of the next byte a read takes
    s64 allocated = 0;           // the buffer's capacity, 64 times a power of two once it exists
    bool failed = false;         // set by the first failed read, never cleared
};

// The largest count a reader accepts for a string's bytes or an array's elements.
inline constexpr s64 packet_count_limit = 4096;
// A write packet's first buffer; it doubles whenever a write would pass it.
inline constexpr s64 packet_first_capacity_bytes = 64;

// A read packet over a copy of received bytes (the caller's bytes may go away at once).
Packet packet_from_bytes(std::span<const u8> bytes);
// The bytes written, or received.
std::span<const u8> packet_bytes(const Packet& packet);
// Empties a packet for the next message, keeping its buffer.
void packet_clear(Packet& packet);
// Bytes between the cursor and the end; 0 for a failed packet.
s64 packet_remaining(const Packet& packet);

// Grows the buffer to hold `length` more bytes, then appends them.
void packet_grow_and_write(Packet& packet, const void* source, s64 length);

// Appends `length` bytes. Writing cannot fail and ignores `failed`.
inline void pw_bytes(Packet& packet, const void* source, s64 length) {
    if (length > 0 && length <= packet.allocated - packet.count) [[likely]] {
        std::memcpy(packet.data.get() + packet.count, source, static_cast<std::size_t>(length));
        packet.count += length;
    } else {
        packet_grow_and_write(packet, source, length);
    }
}

// True when the packet is not failed and `length` (0 or more) bytes are left at the cursor.
bool packet_can_read(const Packet& packet, s64 length);
// Marks the packet failed and returns false, the result of every failing read.
bool packet_reader_fail(Packet& packet);
// Copies `length` bytes from the cursor and advances it, or fails leaving the destination as it was.
bool pr_bytes(Packet& packet, void* destination, s64 length);
// Whether a count just read announces `count` values of at least `min_bytes_each` that could be
// present: 0 to packet_count_limit, and no more bytes than are left.
bool packet_count_fits(const Packet& packet, s64 count, s64 min_bytes_each);

namespace packet_detail {
template <class T>
struct StdArray : std::false_type {};
template <class E, std::size_t N>
struct StdArray<std::array<E, N>> : std::true_type {
    using element = E;
    static constexpr std::size_t count = N;
};
}  // namespace packet_detail

// Fixed-size values: integers, floats, bools, enumerations, distinct types over them and
// std::arrays of them travel as their bytes in memory.
template <class T>
constexpr bool is_packet_fixed_value() {
    if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
        return true;
    } else if constexpr (DistinctType<T>) {
        return sizeof(T) == sizeof(typename T::underlying_type) && is_packet_fixed_value<typename T::underlying_type>();
    } else if constexpr (packet_detail::StdArray<T>::value) {
        return is_packet_fixed_value<typename packet_detail::StdArray<T>::element>();
    } else {
        return false;
    }
}
template <class T>
concept PacketFixedValue = is_packet_fixed_value<T>();

// A bool is stored as 0 or 1 whatever byte came: any other byte in a bool is undefined behaviour.
void normalise_bool_byte(u8* byte);

// Sets every bool inside a fixed-size value (at `bytes`) to 0 or 1.
template <class T>
void normalise_fixed_value_bools(u8* bytes) {
    if constexpr (std::is_same_v<T, bool>) {
        normalise_bool_byte(bytes);
    } else if constexpr (DistinctType<T>) {
        normalise_fixed_value_bools<typename T::underlying_type>(bytes);
    } else if constexpr (packet_detail::StdArray<T>::value) {
        using E = typename packet_detail::StdArray<T>::element;
        for (std::size_t i = 0; i < packet_detail::StdArray<T>::count; ++i) {
            normalise_fixed_value_bools<E>(bytes + i * sizeof(E));
        }
    }
}

template <PacketFixedValue T>
void packet_write(Packet& packet, const T& value) {
    pw_bytes(packet, &value, static_cast<s64>(sizeof(T)));
}

template <PacketFixedValue T>
bool packet_read(Packet& packet, T* value) {
    if (!pr_bytes(packet, value, static_cast<s64>(sizeof(T)))) return false;
    normalise_fixed_value_bools<T>(reinterpret_cast<u8*>(value));
    return true;
}

// The one-byte read of a message type or result: it fails only when the byte is missing; the value
// is not compared with the enumeration's names, the caller decides what an unknown value means.
template <class E>
    requires(std::is_enum_v<E> && sizeof(E) == 1)
bool packet_read_checked(Packet& packet, E* value) {
    return packet_read(packet, value);
}

// Counted string: an s64 byte count, then the bytes, no terminator. The writer checks no limit.
void packet_write(Packet& packet, std::string_view text);
// A failed read leaves the empty string.
bool packet_read(Packet& packet, std::string* text);

// Counted array of fixed-size values: an s64 element count, then the elements back to back.
template <PacketFixedValue T>
void packet_write(Packet& packet, std::span<const T> values) {
    s64 count = static_cast<s64>(values.size());
    pw_bytes(packet, &count, sizeof(count));
    pw_bytes(packet, values.data(), count * static_cast<s64>(sizeof(T)));
}

template <PacketFixedValue T>
void packet_write(Packet& packet, const std::vector<T>& values) {
    static_assert(!std::is_same_v<T, bool>, "std::vector<bool> has no contiguous bytes: use std::vector<u8>");
    packet_write(packet, std::span<const T>(values));
}

// A count that fails or does not fit leaves the array untouched.
template <PacketFixedValue T>
bool packet_read(Packet& packet, std::vector<T>* values) {
    static_assert(!std::is_same_v<T, bool>, "std::vector<bool> has no contiguous bytes: use std::vector<u8>");
    s64 count = 0;
    if (!pr_bytes(packet, &count, sizeof(count))) return false;
    if (!packet_count_fits(packet, count, static_cast<s64>(sizeof(T)))) return packet_reader_fail(packet);
    values->resize(static_cast<std::size_t>(count));
    pr_bytes(packet, values->data(), count * static_cast<s64>(sizeof(T)));
    for (T& value : *values) normalise_fixed_value_bools<T>(reinterpret_cast<u8*>(&value));
    return true;
}
