// The record serialisers: `packet_write` and `packet_read` of every described record, derived from
// its description, so a record's wire form follows from its members and their notes alone.
//
// A plain type travels as its bytes in memory: integers, floats, bools, enumerations other than
// kind enumerations, distinct types over them, fixed arrays of them, and records whose members are
// all networked and plain and fill the record with no padding. Any other record travels member by
// member in declaration order, a base or nested record flattened in place:
//   - a member noted NoNetworking (or whose record type is, unless the member says Networking): nothing
//   - plain members that lie back to back in memory: one copy
//   - a kind enumeration member: one byte of its family, 0 outside it; a byte past the family's
//     last value reads as NONE
//   - std::string: a counted string; std::vector: a counted array, each element in its own form
//   - a fixed array of non-plain elements: the elements in order, no count
//   - pointers: nothing
// The steps of each record type are found once (engine/packet/wire_plan.h) and replayed, so a
// record costs one copy per run and no allocation besides the packet's growth.
//
// This header is heavy with templates: include it only in the files that build or parse messages.
// The serialisers keep no state beyond each type's plan, built once under a function-local static;
// any thread may call them on its own packets.
#pragma once

#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/describe/enumerators.hpp>

#include "engine/distinct.h"
#include "engine/packet/packet.h"
#include "engine/packet/wire_plan.h"
#include "engine/record/describe.h"
#include "engine/record/type_info_of.h"

template <class T>
concept WireRecord = Described<T>;

template <class T>
constexpr bool is_plain_type();

template <WireRecord T>
void packet_write(Packet& packet, const T& value);
template <WireRecord T>
bool packet_read(Packet& packet, T* value);
template <WireRecord T>
void packet_write(Packet& packet, std::span<const T> values);
template <WireRecord T>
void packet_write(Packet& packet, const std::vector<T>& values);
template <WireRecord T>
bool packet_read(Packet& packet, std::vector<T>* values);

namespace wire_detail {

template <class T>
using Vector = type_info_detail::IsVector<T>;
template <class T>
using OwningPointer = type_info_detail::IsUniquePtr<T>;

template <class T>
constexpr bool always_false = false;

template <Described T>
inline constexpr std::size_t member_count = std::tuple_size_v<std::remove_cvref_t<decltype(description_of<T>.members)>>;

template <Described T, std::size_t I>
using member_type_t =
    std::remove_cv_t<described_member_t<std::remove_cvref_t<decltype(std::get<I>(description_of<T>.members))>>>;

template <class M>
constexpr bool record_type_left_off_wire() {
    if constexpr (Described<M>) {
        return record_has_note<M>(NoNetworking);
    } else {
        return false;
    }
}

// Looks through one distinct-type layer, as an id over a record would be.
template <class M>
constexpr bool type_left_off_wire() {
    if constexpr (DistinctType<M>) {
        return record_type_left_off_wire<typename M::underlying_type>();
    } else {
        return record_type_left_off_wire<M>();
    }
}

}  // namespace wire_detail

// True when member I of T is left off the wire. Its notes are searched in order and the first of
// NoNetworking (off) and Networking (on) decides; without either, a record type noted
// NoNetworking keeps its members off.
template <Described T, std::size_t I>
constexpr bool member_has_networking_note() {
    for (Note note : std::get<I>(description_of<T>.members).notes) {
        if (note == NoNetworking) return true;
        if (note == Networking) return false;
    }
    return wire_detail::type_left_off_wire<wire_detail::member_type_t<T, I>>();
}

namespace wire_detail {

template <Described T>
constexpr bool is_plain_record() {
    return []<std::size_t... I>(std::index_sequence<I...>) {
        bool plain = ((!member_has_networking_note<T, I>() && is_plain_type<member_type_t<T, I>>()) && ...);
        // A pointer member's own size is the one meant.
        std::size_t total = (std::size_t{0} + ... + sizeof(member_type_t<T, I>));  // NOLINT(bugprone-sizeof-expression)
        return plain && total == sizeof(T);
    }(std::make_index_sequence<member_count<T>>{});
}

}  // namespace wire_detail

// Whether values of T travel as their bytes in memory. Kind enumerations are not plain: they travel
// as their family's byte, checked on the way.
template <class T>
constexpr bool is_plain_type() {
    if constexpr (std::is_arithmetic_v<T>) {
        return true;
    } else if constexpr (std::is_enum_v<T>) {
        return !KindEnum<T>;
    } else if constexpr (DistinctType<T>) {
        return sizeof(T) == sizeof(typename T::underlying_type) && is_plain_type<typename T::underlying_type>();
    } else if constexpr (std::is_array_v<T>) {
        return is_plain_type<std::remove_all_extents_t<T>>();
    } else if constexpr (packet_detail::StdArray<T>::value) {
        return is_plain_type<typename packet_detail::StdArray<T>::element>();
    } else if constexpr (Described<T>) {
        return wire_detail::is_plain_record<T>();
    } else {
        return false;
    }
}

namespace wire_detail {

// The last value of a kind enumeration: what the family declares with kind_last(Tag<E>), else the
// largest described value.
template <class E>
constexpr u64 kind_last_value() {
    if constexpr (requires { kind_last(Tag<E>{}); }) {
        return static_cast<u64>(to_underlying(kind_last(Tag<E>{})));
    } else if constexpr (boost::describe::has_describe_enumerators<E>::value) {
        return []<template <class...> class L, class... D>(L<D...>) {
            u64 last = 0;
            ((last = std::max(last, static_cast<u64>(to_underlying(D::value)))), ...);
            return last;
        }(boost::describe::describe_enumerators<E>{});
    } else {
        static_assert(always_false<E>, "a kind enumeration on the wire needs kind_last(Tag<E>) or described values");
        return 0;
    }
}

inline void write_string_member(Packet& packet, const void* member) {
    packet_write(packet, std::string_view(*static_cast<const std::string*>(member)));
}
inline bool read_string_member(Packet& packet, void* member) {
    return packet_read(packet, static_cast<std::string*>(member));
}
template <class V>
void write_vector_member(Packet& packet, const void* member) {
    packet_write(packet, *static_cast<const V*>(member));
}
template <class V>
bool read_vector_member(Packet& packet, void* member) {
    return packet_read(packet, static_cast<V*>(member));
}

template <class M>
u32 offset_in(const M& value, const u8* origin) {
    return static_cast<u32>(reinterpret_cast<const u8*>(std::addressof(value)) - origin);
}

template <class T>
constexpr bool contains_bool() {
    if constexpr (std::is_same_v<T, bool>) {
        return true;
    } else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {  // NOLINT(bugprone-branch-clone)
        return false;
    } else if constexpr (DistinctType<T>) {
        return contains_bool<typename T::underlying_type>();
    } else if constexpr (std::is_array_v<T>) {
        return contains_bool<std::remove_all_extents_t<T>>();
    } else if constexpr (packet_detail::StdArray<T>::value) {
        return contains_bool<typename packet_detail::StdArray<T>::element>();
    } else if constexpr (Described<T>) {
        return []<std::size_t... I>(std::index_sequence<I...>) {
            return (contains_bool<member_type_t<T, I>>() || ...);
        }(std::make_index_sequence<member_count<T>>{});
    } else {
        return false;
    }
}

// The offsets (from `origin`) of the bools inside a plain value.
template <class M>
void collect_bools(const M& value, const u8* origin, std::vector<u32>& offsets) {
    if constexpr (!contains_bool<M>()) {
        return;
    } else if constexpr (std::is_same_v<M, bool>) {
        offsets.push_back(offset_in(value, origin));
    } else if constexpr (DistinctType<M>) {
        collect_bools(value.value, origin, offsets);
    } else if constexpr (std::is_array_v<M> || packet_detail::StdArray<M>::value) {
        for (const auto& element : value) collect_bools(element, origin, offsets);
    } else {
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (collect_bools(std::get<I>(description_of<M>.members).get(value), origin, offsets), ...);
        }(std::make_index_sequence<member_count<M>>{});
    }
}

template <class M>
void plan_value(WirePlan& plan, const M& value, const u8* origin);

template <Described T>
void plan_members(WirePlan& plan, const T& record, const u8* origin) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        auto plan_member = [&]<std::size_t J>(std::integral_constant<std::size_t, J>) {
            if constexpr (!member_has_networking_note<T, J>()) {
                plan_value(plan, std::get<J>(description_of<T>.members).get(record), origin);
            }
        };
        (plan_member(std::integral_constant<std::size_t, I>{}), ...);
    }(std::make_index_sequence<member_count<T>>{});
}

template <class M>
void plan_value(WirePlan& plan, const M& value, const u8* origin) {
    u32 offset = offset_in(value, origin);
    if constexpr (is_plain_type<M>()) {
        std::vector<u32> bools;
        collect_bools(value, origin, bools);
        wire_plan_add_run(plan, offset, static_cast<u32>(sizeof(M)), bools);
    } else if constexpr (std::is_enum_v<M>) {
        static_assert(kind_last_value<M>() <= 0xFF, "a kind travels as one byte");
        wire_plan_add_kind(plan, offset, static_cast<u32>(sizeof(M)), static_cast<u8>(kind_last_value<M>()));
    } else if constexpr (std::is_same_v<M, std::string>) {
        wire_plan_add_counted(plan, offset, &write_string_member, &read_string_member);
    } else if constexpr (Vector<M>::value) {
        wire_plan_add_counted(plan, offset, &write_vector_member<M>, &read_vector_member<M>);
    } else if constexpr (std::is_array_v<M> || packet_detail::StdArray<M>::value) {
        for (const auto& element : value) plan_value(plan, element, origin);
    } else if constexpr (DistinctType<M>) {
        plan_value(plan, value.value, origin);
    } else if constexpr (std::is_pointer_v<M> || std::is_member_pointer_v<M> || OwningPointer<M>::value) {
        // A pointer means nothing to another process.
    } else if constexpr (Described<M>) {
        plan_members(plan, value, origin);
    } else {
        static_assert(always_false<M>, "this member has no wire form: describe its type or note it NoNetworking");
    }
}

template <Described T>
WirePlan build_wire_plan() {
    static_assert(std::is_default_constructible_v<T>, "the wire plan takes member offsets from a default value");
    // On the heap: a record may be large, and this runs once per type.
    auto defaults = std::make_unique<T>();
    WirePlan plan;
    plan_members(plan, *defaults, reinterpret_cast<const u8*>(defaults.get()));
    return plan;
}

template <Described T>
const WirePlan& wire_plan_of() {
    static const WirePlan plan = build_wire_plan<T>();
    return plan;
}

template <class T>
const std::vector<u32>& plain_bool_offsets() {
    static const std::vector<u32> offsets = [] {
        auto defaults = std::make_unique<T>();
        std::vector<u32> found;
        collect_bools(*defaults, reinterpret_cast<const u8*>(defaults.get()), found);
        return found;
    }();
    return offsets;
}

template <class T>
bool read_plain(Packet& packet, T* value) {
    static_assert(std::is_trivially_copyable_v<T>, "a plain record is copied as its bytes");
    if (!pr_bytes(packet, value, static_cast<s64>(sizeof(T)))) return false;
    if constexpr (contains_bool<T>()) {
        for (u32 offset : plain_bool_offsets<T>()) normalise_bool_byte(reinterpret_cast<u8*>(value) + offset);
    }
    return true;
}

template <class T>
s64 min_wire_bytes() {
    if constexpr (is_plain_type<T>()) {
        return static_cast<s64>(sizeof(T));
    } else {
        return wire_plan_of<T>().min_wire_bytes;
    }
}

}  // namespace wire_detail

template <WireRecord T>
void packet_write(Packet& packet, const T& value) {
    if constexpr (is_plain_type<T>()) {
        pw_bytes(packet, &value, static_cast<s64>(sizeof(T)));
    } else {
        wire_plan_write(packet, wire_detail::wire_plan_of<T>(), &value);
    }
}

// True when every field was read. At the first failure the fields before keep what was read and
// the rest keep their values; the packet is failed.
template <WireRecord T>
bool packet_read(Packet& packet, T* value) {
    if constexpr (is_plain_type<T>()) {
        return wire_detail::read_plain(packet, value);
    } else {
        return wire_plan_read(packet, wire_detail::wire_plan_of<T>(), value);
    }
}

template <WireRecord T>
void packet_write(Packet& packet, std::span<const T> values) {
    s64 count = static_cast<s64>(values.size());
    pw_bytes(packet, &count, sizeof(count));
    if constexpr (is_plain_type<T>()) {
        pw_bytes(packet, values.data(), count * static_cast<s64>(sizeof(T)));
    } else {
        const WirePlan& plan = wire_detail::wire_plan_of<T>();
        for (const T& value : values) wire_plan_write(packet, plan, &value);
    }
}

template <WireRecord T>
void packet_write(Packet& packet, const std::vector<T>& values) {
    packet_write(packet, std::span<const T>(values));
}

// The count is checked against the bytes left before the array grows. An element that fails leaves
// the array at the announced count, the elements from the failing one on not to be used.
template <WireRecord T>
bool packet_read(Packet& packet, std::vector<T>* values) {
    s64 count = 0;
    if (!pr_bytes(packet, &count, sizeof(count))) return false;
    if (!packet_count_fits(packet, count, wire_detail::min_wire_bytes<T>())) return packet_reader_fail(packet);
    values->resize(static_cast<std::size_t>(count));
    for (T& value : *values) {
        if (!packet_read(packet, &value)) return false;
    }
    return true;
}
