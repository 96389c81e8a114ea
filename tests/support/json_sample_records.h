// Small described records for the JSON tests: a base used as a USING member, fixed and growable
// arrays, a plain enumeration, two sets of flags (one with a name for zero, one without), a
// distinct id, an owning pointer, a JSON_Value member, renamed and ignored members, a type member.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/describe/enum.hpp>

#include "engine/distinct.h"
#include "engine/record/describe.h"
#include "engine/record/type_info_of.h"
#include "json/json_value.h"

enum class Shade : u8 { LIGHT = 1, DARK = 2, GLOOMY = 2 };
BOOST_DESCRIBE_ENUM(Shade, LIGHT, DARK, GLOOMY)

// Named for zero and for a combination.
enum class Marks : u8 { NONE = 0, CUT = 1, HELD = 2, CUT_AND_HELD = 3 };
BOOST_DESCRIBE_ENUM(Marks, NONE, CUT, HELD, CUT_AND_HELD)
constexpr bool flags_enum(Tag<Marks>) {
    return true;
}

// No name for zero, nor for the lowest bit.
enum class Gaps : u8 { WIDE = 2, DEEP = 4 };
BOOST_DESCRIBE_ENUM(Gaps, WIDE, DEEP)
constexpr bool flags_enum(Tag<Gaps>) {
    return true;
}

struct sample_id : Distinct<sample_id, u64> {
    using Distinct::Distinct;
};

struct SampleBase {
    s32 level = 1;
    std::string label = "base";
};
constexpr auto describe(Tag<SampleBase>) {
    return record("SampleBase", member("level", &SampleBase::level), member("label", &SampleBase::label));
}

struct Sample : SampleBase {
    sample_id id{7};
    bool active = false;
    s8 small = 0;
    u16 count = 0;
    s64 big = 0;
    u64 huge = 0;
    f32 ratio = 0.5f;
    f64 weight = 2;
    Shade shade = Shade::LIGHT;
    Marks marks = Marks::NONE;
    Gaps gaps{};
    std::array<s32, 2> pair{3, 4};
    std::vector<SampleBase> parts;
    std::unique_ptr<SampleBase> extra;
    JSON_Value blob;
    std::string nickname;
    s32 secret = 9;
    const TypeInfo* kind = nullptr;
};
constexpr auto describe(Tag<Sample>) {
    return record("Sample", base<SampleBase>("base"), member("id", &Sample::id), member("active", &Sample::active),
                  member("small", &Sample::small), member("count", &Sample::count), member("big", &Sample::big),
                  member("huge", &Sample::huge), member("ratio", &Sample::ratio), member("weight", &Sample::weight),
                  member("shade", &Sample::shade), member("marks", &Sample::marks), member("gaps", &Sample::gaps),
                  member("pair", &Sample::pair), member("parts", &Sample::parts), member("extra", &Sample::extra),
                  member("blob", &Sample::blob), member("nickname", &Sample::nickname, "JsonName(nick name)"),
                  member("secret", &Sample::secret, JsonIgnore), member("kind", &Sample::kind));
}

// A resolver that knows the two sample record types.
inline std::optional<const TypeInfo*> resolve_sample_type(std::string_view name) {
    if (name == "SampleBase") return &type_info_of<SampleBase>();
    if (name == "Sample") return &type_info_of<Sample>();
    return std::nullopt;
}
