#include "engine/packet/packet.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "support/wire_bytes.h"

namespace {

struct thing_id : Distinct<thing_id, u64> {
    using Distinct::Distinct;
};

std::vector<u8> le64(s64 value) {
    std::vector<u8> bytes(8);
    std::memcpy(bytes.data(), &value, 8);
    return bytes;
}

std::vector<u8> concat(std::initializer_list<std::vector<u8>> parts) {
    std::vector<u8> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A read packet holding an s64 count and then `extra` zero bytes.
Packet counted(s64 count, std::size_t extra) {
    std::vector<u8> bytes = le64(count);
    bytes.resize(bytes.size() + extra, 0x61);
    return packet_from_bytes(bytes);
}

}  // namespace

TEST(Packet, ValuesAreTheirLittleEndianBytes) {
    Packet packet;
    packet_write(packet, u16{1});
    packet_write(packet, s32{-2});
    packet_write(packet, thing_id{0x0102030405060708});
    packet_write(packet, true);
    packet_write(packet, std::array<u8, 2>{9, 10});
    packet_write(packet, "abc");
    packet_write(packet, std::string());
    packet_write(packet, std::vector<thing_id>{thing_id{1}, thing_id{2}});
    std::vector<u8> expected = concat({{0x01, 0x00},
                                       {0xFE, 0xFF, 0xFF, 0xFF},
                                       {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01},
                                       {0x01},
                                       {9, 10},
                                       le64(3),
                                       {0x61, 0x62, 0x63},
                                       le64(0),
                                       le64(2),
                                       le64(1),
                                       le64(2)});
    EXPECT_EQ(bytes_of(packet), expected);

    Packet read = packet_from_bytes(packet_bytes(packet));
    u16 a = 0;
    s32 b = 0;
    thing_id c;
    bool d = false;
    std::array<u8, 2> e{};
    std::string f, g = "old";
    std::vector<thing_id> h;
    bool ok = packet_read(read, &a) && packet_read(read, &b) && packet_read(read, &c) && packet_read(read, &d) &&
              packet_read(read, &e) && packet_read(read, &f) && packet_read(read, &g) && packet_read(read, &h);
    ASSERT_TRUE(ok);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, -2);
    EXPECT_EQ(c, thing_id{0x0102030405060708});
    EXPECT_TRUE(d);
    EXPECT_EQ(e, (std::array<u8, 2>{9, 10}));
    EXPECT_EQ(f, "abc");
    EXPECT_EQ(g, "");
    EXPECT_EQ(h, (std::vector<thing_id>{thing_id{1}, thing_id{2}}));
    EXPECT_EQ(read.cursor, read.count);
}

TEST(Packet, WriteBufferStartsAt64BytesAndDoubles) {
    Packet packet;
    pw_bytes(packet, nullptr, 0);
    EXPECT_EQ(packet.count, 0);
    EXPECT_EQ(packet.allocated, 64);
    std::vector<u8> bytes(65, 7);
    pw_bytes(packet, bytes.data(), 65);
    EXPECT_EQ(packet.allocated, 128);
    std::vector<u8> image(4992, 1);
    Packet big;
    pw_bytes(big, image.data(), 4992);
    EXPECT_EQ(big.allocated, 8192);
    EXPECT_EQ(bytes_of(big), image);
}

TEST(Packet, ReadPastTheEndFailsForGoodAndKeepsTheDestination) {
    std::vector<u8> bytes = {1, 2, 3, 4};
    Packet packet = packet_from_bytes(bytes);
    u32 whole = 0;
    ASSERT_TRUE(packet_read(packet, &whole));
    EXPECT_EQ(packet.cursor, 4);
    EXPECT_TRUE(pr_bytes(packet, nullptr, 0));  // nothing left, nothing asked

    u8 more = 42;
    EXPECT_FALSE(packet_read(packet, &more));
    EXPECT_EQ(more, 42);
    EXPECT_TRUE(packet.failed);

    // Sticky: a failed packet refuses every later read, even of bytes that are there.
    packet.cursor = 0;
    EXPECT_FALSE(pr_bytes(packet, nullptr, 0));
    EXPECT_FALSE(packet_read(packet, &more));
    EXPECT_EQ(more, 42);

    Packet empty;
    EXPECT_FALSE(packet_read(empty, &more));
    EXPECT_TRUE(empty.failed);

    // A negative length or a length past any size never reads out of bounds.
    Packet short_packet = packet_from_bytes(bytes);
    EXPECT_FALSE(pr_bytes(short_packet, &whole, -1));
    Packet huge = packet_from_bytes(bytes);
    EXPECT_FALSE(pr_bytes(huge, &whole, INT64_MAX));
    EXPECT_EQ(huge.cursor, 0);
}

TEST(Packet, StringCountsAreCheckedBeforeAnythingIsRead) {
    struct Case {
        s64 count;
        std::size_t present;
        bool ok;
    };
    for (Case c : {Case{4096, 4096, true}, Case{0, 0, true}, Case{4097, 5000, false}, Case{-1, 10, false},
                   Case{3, 2, false}, Case{INT64_MAX, 8, false}, Case{INT64_MIN, 8, false}}) {
        Packet packet = counted(c.count, c.present);
        std::string text = "previous";
        EXPECT_EQ(packet_read(packet, &text), c.ok) << c.count;
        EXPECT_EQ(packet.failed, !c.ok) << c.count;
        EXPECT_EQ(text.size(), c.ok ? static_cast<std::size_t>(c.count) : 0u) << c.count;
        if (c.ok) {
            EXPECT_EQ(packet.cursor, 8 + c.count);
        }
    }
    // The writer checks no limit; the reader refuses what it wrote.
    Packet packet;
    packet_write(packet, std::string(5000, 'x'));
    EXPECT_EQ(packet.count, 5008);
    std::string text;
    EXPECT_FALSE(packet_read(packet, &text));
    EXPECT_TRUE(packet.failed);
}

TEST(Packet, ArrayCountsAreCheckedAgainstTheBytesLeftBeforeAllocating) {
    struct Case {
        s64 count;
        std::size_t present;
        bool ok;
    };
    for (Case c : {Case{0, 0, true}, Case{2, 16, true}, Case{4096, 4096 * 8, true}, Case{-1, 64, false},
                   Case{4097, 4097 * 8, false}, Case{3, 16, false}, Case{INT64_MAX, 64, false}}) {
        Packet packet = counted(c.count, c.present);
        std::vector<u64> values = {7};
        EXPECT_EQ(packet_read(packet, &values), c.ok) << c.count;
        EXPECT_EQ(packet.failed, !c.ok) << c.count;
        // A refused count leaves the array as it was.
        EXPECT_EQ(values.size(), c.ok ? static_cast<std::size_t>(c.count) : 1u) << c.count;
    }
    Packet no_count = packet_from_bytes(std::vector<u8>{1, 2, 3});
    std::vector<u64> values = {7};
    EXPECT_FALSE(packet_read(no_count, &values));
    EXPECT_EQ(values, std::vector<u64>{7});
}

TEST(Packet, BoolsReadAsZeroOrOneWhateverTheByte) {
    std::vector<u8> bytes = {0x00, 0x02, 0xFF, 0x01, 0x80};
    Packet packet = packet_from_bytes(bytes);
    bool alone = true;
    std::array<bool, 4> several{};
    ASSERT_TRUE(packet_read(packet, &alone) && packet_read(packet, &several));
    EXPECT_FALSE(alone);
    u8 stored[4];
    std::memcpy(stored, several.data(), 4);
    EXPECT_EQ(std::vector<u8>(stored, stored + 4), (std::vector<u8>{1, 1, 1, 1}));

    std::vector<u8> array_bytes = concat({le64(2), {0x00, 0x07}});
    Packet array_packet = packet_from_bytes(array_bytes);
    std::vector<std::array<bool, 1>> flags;
    ASSERT_TRUE(packet_read(array_packet, &flags));
    u8 second = 0;
    std::memcpy(&second, flags[1].data(), 1);
    EXPECT_EQ(second, 1);
    EXPECT_FALSE(flags[0][0]);
}
