// The fixed-width scalar names every layer uses. Stored ids, wire bytes and terrain depend on
// exact widths, so nothing in the project spells `int` or `long` for data that leaves memory.
#pragma once

#include <cstddef>
#include <cstdint>

using s8 = std::int8_t;
using s16 = std::int16_t;
using s32 = std::int32_t;
using s64 = std::int64_t;
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using f32 = float;
using f64 = double;

static_assert(sizeof(f32) == 4 && sizeof(f64) == 8);

#include <type_traits>

// The stored value of an enumeration, in its own integer type.
template <class E>
    requires std::is_enum_v<E>
constexpr std::underlying_type_t<E> to_underlying(E value) {
    return static_cast<std::underlying_type_t<E>>(value);
}
