#include "engine/packet/serializer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <boost/describe/enum.hpp>

#include "support/wire_bytes.h"

namespace {

// A small kind family: SHAPE_TYPE names the records Circle and Square.
enum class SHAPE_TYPE : u8 { NONE = 0, CIRCLE = 1, SQUARE = 2 };
BOOST_DESCRIBE_ENUM(SHAPE_TYPE, NONE, CIRCLE, SQUARE)

struct NoShape {};
constexpr auto describe(Tag<NoShape>) {
    return record("NoShape");
}

struct shape_id : Distinct<shape_id, u64> {
    using Distinct::Distinct;
};

struct Point {
    s32 x = 0;
    s32 y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};
constexpr auto describe(Tag<Point>) {
    return record("Point", member("x", &Point::x), member("y", &Point::y));
}

// Not plain: a kind member. Seven bytes of alignment follow `kind` in memory.
struct Weight {
    SHAPE_TYPE kind = SHAPE_TYPE::NONE;
    s64 grams = 0;
    friend bool operator==(const Weight&, const Weight&) = default;
};
constexpr auto describe(Tag<Weight>) {
    return record("Weight", member("kind", &Weight::kind), member("grams", &Weight::grams));
}

// A record type that never travels, unless a member says otherwise.
struct Secret {
    u32 code = 0;
    friend bool operator==(const Secret&, const Secret&) = default;
};
constexpr auto describe(Tag<Secret>) {
    return record("Secret", notes(NoNetworking), member("code", &Secret::code));
}

struct Shape {
    SHAPE_TYPE shape_type = SHAPE_TYPE::NONE;
    shape_id id{};
    s32 health = 0;
    u8 state = 0;  // three bytes of padding follow
    friend bool operator==(const Shape&, const Shape&) = default;
};
constexpr auto describe(Tag<Shape>) {
    return record("Shape", member("shape_type", &Shape::shape_type), member("id", &Shape::id),
                  member("health", &Shape::health), member("state", &Shape::state));
}

struct Circle : Shape {
    f32 radius = 0;
    bool filled = false;
    std::string label;
    std::vector<Point> outline;
    std::array<Weight, 2> weights{};
    std::vector<Weight> extra;
    u64 cache = 0;
    Secret hidden;
    Secret shown;
    std::unique_ptr<int> scratch;
    friend bool operator==(const Circle&, const Circle&) = default;
};
constexpr auto describe(Tag<Circle>) {
    return record("Circle", base<Shape>("shape"), member("radius", &Circle::radius), member("filled", &Circle::filled),
                  member("label", &Circle::label), member("outline", &Circle::outline),
                  member("weights", &Circle::weights), member("extra", &Circle::extra),
                  member("cache", &Circle::cache, NoNetworking), member("hidden", &Circle::hidden),
                  member("shown", &Circle::shown, Networking), member("scratch", &Circle::scratch));
}

struct Square : Shape {};
constexpr auto describe(Tag<Square>) {
    return record("Square", base<Shape>("shape"));
}

const TypeInfo* kind_type(SHAPE_TYPE kind) {
    switch (kind) {
        case SHAPE_TYPE::CIRCLE:
            return &type_info_of<Circle>();
        case SHAPE_TYPE::SQUARE:
            return &type_info_of<Square>();
        default:
            return &type_info_of<NoShape>();
    }
}
SHAPE_TYPE kind_from_type(Tag<SHAPE_TYPE>, const TypeInfo* type) {
    if (type == &type_info_of<Circle>()) return SHAPE_TYPE::CIRCLE;
    if (type == &type_info_of<Square>()) return SHAPE_TYPE::SQUARE;
    return SHAPE_TYPE::NONE;
}

// Plain records: back to back with no padding, every member networked.
struct Image {
    u8 version = 0;
    std::array<u8, 3> slots{};
    bool on = false;
    u8 spare[3] = {};
    Point at;
};
constexpr auto describe(Tag<Image>) {
    return record("Image", member("version", &Image::version), member("slots", &Image::slots), member("on", &Image::on),
                  member("spare", &Image::spare), member("at", &Image::at));
}

struct Gapped {
    u8 a = 0;
    u32 b = 0;
    friend bool operator==(const Gapped&, const Gapped&) = default;
};
constexpr auto describe(Tag<Gapped>) {
    return record("Gapped", member("a", &Gapped::a), member("b", &Gapped::b));
}

struct Pair {
    u32 a = 0;
    u32 b = 0;
};
constexpr auto describe(Tag<Pair>) {
    return record("Pair", member("a", &Pair::a), member("b", &Pair::b, NoNetworking));
}

static_assert(is_plain_type<Point>() && is_plain_type<Image>() && is_plain_type<shape_id>());
static_assert(is_plain_type<std::array<Point, 3>>() && is_plain_type<Secret>());
static_assert(!is_plain_type<Gapped>(), "padding inside");
static_assert(!is_plain_type<Pair>(), "a member left off the wire");
static_assert(!is_plain_type<Weight>() && !is_plain_type<SHAPE_TYPE>(), "a kind member");
static_assert(!is_plain_type<Shape>(), "padding at the end, and a kind");
static_assert(!is_plain_type<std::string>() && !is_plain_type<std::vector<u8>>());
static_assert(!is_plain_type<NoShape>(), "no members: nothing travels");

Circle sample_circle() {
    Circle circle;
    circle.shape_type = SHAPE_TYPE::CIRCLE;
    circle.id = shape_id{0x1122334455667788};
    circle.health = -5;
    circle.state = 4;
    circle.radius = 1.5f;
    circle.filled = true;
    circle.label = "ab";
    circle.outline = {{1, 2}, {-3, 4}};
    circle.weights = {Weight{SHAPE_TYPE::SQUARE, 10}, Weight{SHAPE_TYPE::NONE, -1}};
    circle.extra = {Weight{SHAPE_TYPE::CIRCLE, 3}};
    circle.cache = 99;
    circle.hidden.code = 7;
    circle.shown.code = 8;
    circle.scratch = std::make_unique<int>(5);
    return circle;
}

std::vector<u8> sample_circle_bytes() {
    WireBytes b;
    b.put<u8>(1).put<u64>(0x1122334455667788).put<s32>(-5).put<u8>(4);  // the base; no padding
    b.put<f32>(1.5f).put<u8>(1).text("ab");
    b.put<s64>(2).put<s32>(1).put<s32>(2).put<s32>(-3).put<s32>(4);  // plain elements, one copy
    b.put<u8>(2).put<s64>(10).put<u8>(0).put<s64>(-1);               // fixed array, no count
    b.put<s64>(1).put<u8>(1).put<s64>(3);
    b.put<u32>(8);  // `shown` only: `cache`, `hidden` and the pointer never travel
    return b.data;
}

}  // namespace

TEST(Serializer, RecordTravelsMemberByMemberWithoutPadding) {
    Circle circle = sample_circle();
    Packet packet;
    packet_write(packet, circle);
    EXPECT_EQ(bytes_of(packet), sample_circle_bytes());

    // The runs: kind byte, id..state, radius..filled, label, outline, weights[0].kind, grams, ...
    const WirePlan& plan = wire_detail::wire_plan_of<Circle>();
    ASSERT_GE(plan.steps.size(), 3u);
    EXPECT_EQ(plan.steps[1].kind, WireStepKind::RUN);
    EXPECT_EQ(plan.steps[1].size, 13u);

    Packet read = packet_from_bytes(packet_bytes(packet));
    Circle back;
    back.cache = 99;
    back.hidden.code = 7;
    ASSERT_TRUE(packet_read(read, &back));
    EXPECT_EQ(read.cursor, read.count);
    EXPECT_EQ(back.scratch, nullptr);  // pointers are neither sent nor touched
    circle.scratch.reset();
    EXPECT_EQ(back, circle);
}

TEST(Serializer, PlainRecordsTravelWhole) {
    Image image;
    image.version = 1;
    image.slots = {4, 3, 2};
    image.on = true;
    image.at = {-1, 1};
    Packet packet;
    packet_write(packet, image);
    packet_write(packet, std::vector<Point>{{5, 6}});
    WireBytes expected;
    expected.put<u8>(1).put<u8>(4).put<u8>(3).put<u8>(2).put<u8>(1).put<u8>(0).put<u8>(0).put<u8>(0);
    expected.put<s32>(-1).put<s32>(1).put<s64>(1).put<s32>(5).put<s32>(6);
    EXPECT_EQ(bytes_of(packet), expected.data);

    // A bool inside a raw image is 0 or 1 after reading, whatever the byte.
    packet.data[4] = 0x7F;
    Image back;
    ASSERT_TRUE(packet_read(packet, &back));
    u8 on_byte = 0;
    std::memcpy(&on_byte, &back.on, 1);
    EXPECT_EQ(on_byte, 1);
    EXPECT_EQ(back.at, image.at);

    Gapped gapped{9, 0x01020304};
    Packet gapped_packet;
    packet_write(gapped_packet, gapped);
    EXPECT_EQ(bytes_of(gapped_packet), (std::vector<u8>{9, 4, 3, 2, 1}));
    Pair pair{1, 2};
    Packet pair_packet;
    packet_write(pair_packet, pair);
    EXPECT_EQ(bytes_of(pair_packet), (std::vector<u8>{1, 0, 0, 0}));
}

TEST(Serializer, KindMembersAreOneByteClampedToTheFamily) {
    struct Case {
        u8 stored;
        u8 wire;
    };
    for (Case c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{3, 0}, Case{200, 0}}) {
        Weight weight{static_cast<SHAPE_TYPE>(c.stored), 1};
        Packet packet;
        packet_write(packet, weight);
        ASSERT_EQ(packet.count, 9);
        EXPECT_EQ(packet.data[0], c.wire) << int(c.stored);

        // Reading clamps the same way and is no failure.
        packet.data[0] = c.stored;
        Weight back{SHAPE_TYPE::SQUARE, 0};
        ASSERT_TRUE(packet_read(packet, &back));
        EXPECT_EQ(back.kind, static_cast<SHAPE_TYPE>(c.wire)) << int(c.stored);
        EXPECT_EQ(back.grams, 1);
    }
}

TEST(Serializer, ReadCutInARunLeavesThatRunAndLaterMembersUntouched) {
    std::vector<u8> bytes = sample_circle_bytes();
    // Cut inside `radius`..`filled`, the run after the base.
    bytes.resize(1 + 13 + 3);
    Packet packet = packet_from_bytes(bytes);
    Circle back;
    back.radius = 9.0f;
    back.label = "keep";
    back.outline = {{7, 7}};
    ASSERT_FALSE(packet_read(packet, &back));
    EXPECT_TRUE(packet.failed);
    EXPECT_EQ(back.shape_type, SHAPE_TYPE::CIRCLE);
    EXPECT_EQ(back.id, shape_id{0x1122334455667788});
    EXPECT_EQ(back.state, 4);
    EXPECT_EQ(back.radius, 9.0f);
    EXPECT_FALSE(back.filled);
    EXPECT_EQ(back.label, "keep");
    EXPECT_EQ(back.outline, (std::vector<Point>{{7, 7}}));
}

TEST(Serializer, CountedMembersAreCheckedBeforeTheyGrow) {
    // Each Weight takes at least 9 bytes: an announced count that the packet cannot hold is refused
    // before the array is allocated.
    WireBytes b;
    b.put<s64>(4096).put<u8>(1).put<s64>(3);
    Packet packet = packet_from_bytes(b.data);
    std::vector<Weight> weights = {Weight{SHAPE_TYPE::SQUARE, 1}};
    EXPECT_FALSE(packet_read(packet, &weights));
    EXPECT_EQ(weights.size(), 1u);

    // A string count past the limit fails after the members before it were stored.
    std::vector<u8> bytes = sample_circle_bytes();
    bytes.resize(1 + 13 + 5);
    WireBytes tail;
    tail.put<s64>(4097);
    bytes.insert(bytes.end(), tail.data.begin(), tail.data.end());
    bytes.resize(bytes.size() + 5000, 'x');
    Packet long_label = packet_from_bytes(bytes);
    Circle back;
    back.label = "old";
    back.outline = {{7, 7}};
    EXPECT_FALSE(packet_read(long_label, &back));
    EXPECT_EQ(back.radius, 1.5f);
    EXPECT_TRUE(back.filled);
    EXPECT_EQ(back.label, "");  // a failed string read leaves it empty
    EXPECT_EQ(back.outline, (std::vector<Point>{{7, 7}}));
}
