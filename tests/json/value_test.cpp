// The JSON value tree: constructors, shared object tables and the runtime type information.
#include "json/json_value.h"

#include <gtest/gtest.h>

#include "engine/record/type_info_of.h"

namespace {

TEST(JsonValue, KindsKeepTheirNumbers) {
    EXPECT_EQ(to_underlying(JSON_Type::NULL_VALUE), 0);
    EXPECT_EQ(to_underlying(JSON_Type::BOOLEAN), 1);
    EXPECT_EQ(to_underlying(JSON_Type::STRING), 2);
    EXPECT_EQ(to_underlying(JSON_Type::NUMBER), 3);
    EXPECT_EQ(to_underlying(JSON_Type::OBJECT), 4);
    EXPECT_EQ(to_underlying(JSON_Type::ARRAY), 5);
}

TEST(JsonValue, ConstructorsFillTheirPayload) {
    EXPECT_EQ(json_value_make().type, JSON_Type::NULL_VALUE);
    JSON_Value yes = json_value_make(true);
    EXPECT_TRUE(yes.type == JSON_Type::BOOLEAN && yes.boolean);
    JSON_Value minus_five = json_value_make(-5);
    EXPECT_TRUE(minus_five.type == JSON_Type::NUMBER && minus_five.number == -5.0);
    EXPECT_EQ(json_value_make(s64{(s64{1} << 53) + 1}).number, 9007199254740992.0);
    JSON_Value text = json_value_make("a\0b");
    EXPECT_TRUE(text.type == JSON_Type::STRING && text.str == "a");
    JSON_Value with_zero = json_value_make(std::string("a\0b", 3));
    EXPECT_EQ(with_zero.str.size(), 3u);
    JSON_Value list = json_value_make(std::vector<JSON_Value>{json_value_make(1.5), json_value_make()});
    ASSERT_EQ(list.type, JSON_Type::ARRAY);
    ASSERT_EQ(list.array.size(), 2u);
    EXPECT_EQ(list.array[0].number, 1.5);
    JSON_Value empty = json_value_make(std::shared_ptr<JSON_Object>());
    ASSERT_EQ(empty.type, JSON_Type::OBJECT);
    EXPECT_TRUE(empty.object && empty.object->empty());
}

TEST(JsonValue, CopiesOfAnObjectShareItsTable) {
    auto table = std::make_shared<JSON_Object>();
    JSON_Value original = json_value_make(table);
    JSON_Value copy = original;
    table->emplace("key", json_value_make(7));
    const JSON_Value* found = json_value_find(copy, "key");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->number, 7);
    EXPECT_EQ(json_value_find(copy, "Key"), nullptr);
    EXPECT_EQ(json_value_find(json_value_make(1), "key"), nullptr);
}

TEST(JsonValue, HasItsOwnRuntimeTypeInformation) {
    const TypeInfo& info = type_info_of<JSON_Value>();
    EXPECT_EQ(info.kind, TypeKind::STRUCT);
    EXPECT_EQ(info.name, "JSON_Value");
    EXPECT_TRUE(info.members.empty());
    EXPECT_EQ(info.size, static_cast<s64>(sizeof(JSON_Value)));
    JSON_Value value = json_value_make("x");
    info.reset(&value);
    EXPECT_EQ(value.type, JSON_Type::NULL_VALUE);
}

}  // namespace
