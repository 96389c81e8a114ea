#include "engine/packet/packet.h"

#include <algorithm>
#include <cstring>

Packet packet_from_bytes(std::span<const u8> bytes) {
    Packet packet;
    pw_bytes(packet, bytes.data(), static_cast<s64>(bytes.size()));
    return packet;
}

std::span<const u8> packet_bytes(const Packet& packet) {
    return {packet.data.get(), static_cast<std::size_t>(packet.count)};
}

void packet_clear(Packet& packet) {
    packet.count = 0;
    packet.cursor = 0;
    packet.failed = false;
}

s64 packet_remaining(const Packet& packet) {
    if (packet.failed || packet.cursor < 0 || packet.cursor > packet.count) return 0;
    return packet.count - packet.cursor;
}

void packet_grow_and_write(Packet& packet, const void* source, s64 length) {
    // Even an empty write makes the buffer, as every write packet has one from its first write on.
    s64 needed = packet.count + std::max<s64>(length, 0);
    if (!packet.data || needed > packet.allocated) {
        s64 capacity = std::max(packet.allocated, packet_first_capacity_bytes);
        while (capacity < needed) capacity *= 2;
        auto grown = std::make_unique_for_overwrite<u8[]>(static_cast<std::size_t>(capacity));
        if (packet.count > 0) std::memcpy(grown.get(), packet.data.get(), static_cast<std::size_t>(packet.count));
        packet.data = std::move(grown);
        packet.allocated = capacity;
    }
    if (length <= 0) return;
    std::memcpy(packet.data.get() + packet.count, source, static_cast<std::size_t>(length));
    packet.count = needed;
}

bool packet_can_read(const Packet& packet, s64 length) {
    if (packet.failed || length < 0 || packet.cursor < 0 || packet.cursor > packet.count) return false;
    // "Fits in what is left", so a huge length cannot overflow a sum.
    return length <= packet.count - packet.cursor;
}

bool packet_reader_fail(Packet& packet) {
    packet.failed = true;
    return false;
}

bool pr_bytes(Packet& packet, void* destination, s64 length) {
    if (!packet_can_read(packet, length)) return packet_reader_fail(packet);
    if (length > 0) {
        std::memcpy(destination, packet.data.get() + packet.cursor, static_cast<std::size_t>(length));
    }
    packet.cursor += length;
    return true;
}

bool packet_count_fits(const Packet& packet, s64 count, s64 min_bytes_each) {
    if (count < 0 || count > packet_count_limit) return false;
    return count * min_bytes_each <= packet_remaining(packet);
}

void normalise_bool_byte(u8* byte) {
    *byte = *byte != 0 ? 1 : 0;
}

void packet_write(Packet& packet, std::string_view text) {
    s64 count = static_cast<s64>(text.size());
    pw_bytes(packet, &count, sizeof(count));
    pw_bytes(packet, text.data(), count);
}

bool packet_read(Packet& packet, std::string* text) {
    text->clear();
    s64 count = 0;
    if (!pr_bytes(packet, &count, sizeof(count))) return false;
    if (!packet_count_fits(packet, count, 1)) return packet_reader_fail(packet);
    text->assign(reinterpret_cast<const char*>(packet.data.get() + packet.cursor), static_cast<std::size_t>(count));
    packet.cursor += count;
    return true;
}
