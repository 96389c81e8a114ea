#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <boost/unordered/unordered_flat_map.hpp>

#include "engine/record/type_info_of.h"
#include "engine/vector_math.h"

TEST(VectorMath, LengthDistanceAndNormalize) {
    EXPECT_EQ(length({3, 4}), 5.0f);
    EXPECT_EQ(distance({1, 1}, {4, 5}), 5.0f);

    vec2 unit = korbu_normalize({3, 4}, 0, {});
    EXPECT_EQ(unit.x, 3.0f * (1.0f / 5.0f));
    EXPECT_EQ(unit.y, 4.0f * (1.0f / 5.0f));
    EXPECT_FLOAT_EQ(unit.x, 0.6f);
    EXPECT_FLOAT_EQ(unit.y, 0.8f);

    EXPECT_TRUE(korbu_normalize({0, 0}, 0, {7, 9}) == vec2(7, 9));
    // At most epsilon means the fallback, including a length equal to it.
    EXPECT_TRUE(korbu_normalize({3, 4}, 5, {1, 2}) == vec2(1, 2));
}

TEST(VectorMath, LengthSumsInSinglePrecision) {
    // 1e20 squared overflows a float: a double product would give 1e20 instead of infinity.
    EXPECT_TRUE(std::isinf(length({1e20f, 0})));
    // Products and sum in double would give the next float up (0x1.a50a4ep+0).
    EXPECT_EQ(length({0x1.5eb852p+0f, 0x1.d1eb86p-1f}), 0x1.a50a4cp+0f);
}

TEST(VectorMath, EqualityFollowsIeee) {
    EXPECT_TRUE(vec2_equal({0, 0}, {-0.0f, 0}));
    f32 nan = std::numeric_limits<f32>::quiet_NaN();
    EXPECT_FALSE(vec2_equal({nan, 0}, {nan, 0}));

    vec2 halves = vec2_divide({1, 0}, 0);
    EXPECT_TRUE(std::isinf(halves.x) && halves.x > 0);
    EXPECT_TRUE(std::isnan(halves.y));
}

TEST(VectorMath, Operators) {
    EXPECT_TRUE(vec2(1, 2) + vec2(3, 5) == vec2(4, 7));
    EXPECT_TRUE(vec2(1, 2) - vec2(3, 5) == vec2(-2, -3));
    EXPECT_TRUE(vec2(1, 2) * 2.0f == vec2(2, 4));
    EXPECT_TRUE(vec2(1, 2) / 2.0f == vec2(0.5f, 1));
    EXPECT_TRUE(vec2_fill(3) == make_vec2(3, 3));
    EXPECT_TRUE(vec2l(1, -2) + vec2l(10, 20) == vec2l(11, 18));
    EXPECT_TRUE(vec2l(1, -2) - vec2l(10, 20) == vec2l(-9, -22));
    EXPECT_TRUE(vec3(1, 2, 3) + vec3(1, 1, 1) == vec3(2, 3, 4));
    EXPECT_TRUE(vec3(1, 2, 3) * 2.0f - vec3(1, 1, 1) == vec3(1, 3, 5));
}

TEST(VectorMath, HashOfTileKeys) {
    EXPECT_EQ(hash_vec2l({0, 0}), 0xE8DF7BDCu);
    EXPECT_EQ(hash_vec2l({1, 2}), 0x14DF7865u);
    static_assert(hash_vec2l({0, 0}) == 0xE8DF7BDCu);
    // Negative coordinates hash by their two's-complement bytes: distinct from their positive twins.
    EXPECT_NE(hash_vec2l({-1, 0}), hash_vec2l({1, 0}));

    boost::unordered_flat_map<chunk_key, int> chunks;
    chunks[{-3, 4}] = 1;
    chunks[{3, -4}] = 2;
    EXPECT_EQ(chunks.at({-3, 4}), 1);
    EXPECT_EQ(chunks.at({3, -4}), 2);
}

TEST(VectorMath, VectorsAreDescribedRecords) {
    const TypeInfo& info = type_info_of<vec2l>();
    ASSERT_EQ(info.kind, TypeKind::STRUCT);
    ASSERT_EQ(info.members.size(), 2u);
    EXPECT_EQ(info.members[1].name, "y");
    EXPECT_EQ(info.members[1].offset, 8);
    EXPECT_EQ(type_info_of<vec3>().members.size(), 3u);
}
