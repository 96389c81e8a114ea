// Distinct types over a plain value: ids of different kinds never convert into one another.
// Any thread may use them; they are values.
//
//   struct entity_id : Distinct<entity_id, u64> { using Distinct::Distinct; };
//
// The derived type's name is its name in messages and in the runtime type information, where a
// distinct type is a VARIANT over its underlying type.
#pragma once

#include <compare>
#include <cstddef>
#include <functional>

template <class Self, class Underlying>
struct Distinct {
    using underlying_type = Underlying;
    Underlying value{};

    constexpr Distinct() = default;
    constexpr explicit Distinct(Underlying v) : value(v) {}

    constexpr explicit operator bool() const
        requires requires(Underlying u) { u != Underlying{}; }
    {
        return value != Underlying{};
    }
    friend constexpr bool operator==(const Distinct&, const Distinct&) = default;
    friend constexpr auto operator<=>(const Distinct&, const Distinct&) = default;
};

template <class T>
concept DistinctType =
    requires { typename T::underlying_type; } && std::is_base_of_v<Distinct<T, typename T::underlying_type>, T>;

template <DistinctType T>
struct std::hash<T> {
    std::size_t operator()(const T& id) const noexcept { return std::hash<typename T::underlying_type>{}(id.value); }
};
