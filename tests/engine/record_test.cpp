#include <gtest/gtest.h>

#include <boost/describe/enum.hpp>

#include "engine/record/type_info_of.h"

namespace {

enum class Colour : u8 { RED = 1, GREEN = 2 };
BOOST_DESCRIBE_ENUM(Colour, RED, GREEN)

struct Inner {
    s32 a = 5;
    std::string b = "x";
};
constexpr auto describe(Tag<Inner>) {
    return record("Inner", member("a", &Inner::a), member("b", &Inner::b));
}

struct Outer : Inner {
    Colour colour = Colour::GREEN;
    std::vector<u16> list;
    std::array<f32, 2> pair{};
};
constexpr auto describe(Tag<Outer>) {
    return record("Outer", notes(Replicate), base<Inner>("inner"), member("colour", &Outer::colour, NoNetworking),
                  member("list", &Outer::list), member("pair", &Outer::pair));
}

}  // namespace

TEST(TypeInfo, StructMembersCarryOffsetsNotesAndKinds) {
    const TypeInfo& info = type_info_of<Outer>();
    ASSERT_EQ(info.kind, TypeKind::STRUCT);
    EXPECT_EQ(info.name, "Outer");
    ASSERT_EQ(info.members.size(), 4u);
    EXPECT_EQ(info.members[0].name, "inner");
    EXPECT_EQ(info.members[0].flags, MEMBER_USING);
    EXPECT_EQ(info.members[0].offset, 0);
    EXPECT_EQ(info.members[1].type->kind, TypeKind::ENUM);
    EXPECT_EQ(info.members[1].type->values.size(), 2u);
    EXPECT_TRUE(member_has_note(info.members[1], NoNetworking));
    EXPECT_EQ(info.members[2].type->array_kind, ArrayKind::RESIZABLE);
    EXPECT_EQ(info.members[3].type->count, 2);
    EXPECT_GT(info.members[1].offset, 0);
}
