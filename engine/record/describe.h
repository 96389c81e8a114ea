// Record descriptions: the one list of a record's members, beside the record. JSON, the
// default-object files, the wire format and database rows are all templates over it, so adding a
// member is one line here and nothing else.
//
//   struct Tree : Block {
//       s64 material = 64;
//       player_id economic_producer_id{};
//   };
//   constexpr auto describe(Tag<Tree>) {
//       return record("Tree", base<Block>("block"),
//           member("material", &Tree::material),
//           member("economic_producer_id", &Tree::economic_producer_id, NoNetworking));
//   }
//
// A base stands first, as a member under its own name whose members are also the record's own
// (the "using" member of the runtime type information). Notes are plain texts, searched in order.
// Descriptions are compile-time values; any thread may read them.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

template <class T>
struct Tag {};

using Note = std::string_view;

// Member notes.
inline constexpr Note NoNetworking = "NoNetworking";  // never sent to clients
inline constexpr Note Networking = "Networking";      // sent even when its type says NoNetworking
inline constexpr Note JsonIgnore = "JsonIgnore";      // left out of written JSON
inline constexpr Note Editor = "Editor";
inline constexpr Note DbCustomJson = "DbCustomJson";  // stored through its own JSON column code
// Another JSON key is the note "JsonName(key)"; a database column type is "DbTypeName(type)".

// Record notes: which families of generated code a kind receives.
inline constexpr Note Storage = "Storage";
inline constexpr Note StorageAdd = "StorageAdd";
inline constexpr Note FindById = "FindById";
inline constexpr Note Replicate = "Replicate";
inline constexpr Note Persist = "Persist";
inline constexpr Note Tradeable = "Tradeable";

template <std::size_t N>
struct NoteList {
    std::array<Note, N> notes;
};

template <class... Notes>
constexpr NoteList<sizeof...(Notes)> notes(Notes... texts) {
    return {{Note(texts)...}};
}

template <class Record, class Member, std::size_t N>
struct MemberDescription {
    using record_type = Record;
    using member_type = Member;
    static constexpr bool is_base = false;

    std::string_view name;
    Member Record::*pointer;
    std::array<Note, N> notes;

    template <class R>
    constexpr auto& get(R& record) const {
        return record.*pointer;
    }
};

template <class Base, std::size_t N>
struct BaseDescription {
    using member_type = Base;
    static constexpr bool is_base = true;

    std::string_view name;
    std::array<Note, N> notes;

    template <class R>
    constexpr auto& get(R& record) const {
        using Target = std::conditional_t<std::is_const_v<R>, const Base, Base>;
        return static_cast<Target&>(record);
    }
};

template <std::size_t RecordNotes, class... Members>
struct RecordDescription {
    std::string_view name;
    std::array<Note, RecordNotes> notes;
    std::tuple<Members...> members;
};

template <class Record, class Member, class... Notes>
constexpr auto member(std::string_view name, Member Record::*pointer, Notes... texts) {
    return MemberDescription<Record, Member, sizeof...(Notes)>{name, pointer, {Note(texts)...}};
}

template <class Base, class... Notes>
constexpr auto base(std::string_view name, Notes... texts) {
    return BaseDescription<Base, sizeof...(Notes)>{name, {Note(texts)...}};
}

template <class... Members>
constexpr auto record(std::string_view name, Members... members) {
    return RecordDescription<0, Members...>{name, {}, {members...}};
}

template <std::size_t N, class... Members>
constexpr auto record(std::string_view name, NoteList<N> record_notes, Members... members) {
    return RecordDescription<N, Members...>{name, record_notes.notes, {members...}};
}

template <class T>
concept Described = requires { describe(Tag<T>{}); };

template <Described T>
inline constexpr auto description_of = describe(Tag<T>{});

// Calls `visit(description)` for each member of T in declaration order, the base first.
template <Described T, class Visit>
constexpr void for_each_member(Visit&& visit) {
    std::apply([&](const auto&... members) { (visit(members), ...); }, description_of<T>.members);
}

template <class Description>
using described_member_t = typename Description::member_type;

constexpr bool has_note(const auto& note_list, std::string_view note) {
    for (Note n : note_list) {
        if (n == note) return true;
    }
    return false;
}

template <Described T>
constexpr bool record_has_note(std::string_view note) {
    return has_note(description_of<T>.notes, note);
}

// Enumerations are described with Boost.Describe for their names; a flags enumeration also says so
// beside its description:  constexpr bool flags_enum(Tag<ITEM_STATE>) { return true; }
template <class E>
concept FlagsEnum = std::is_enum_v<E> && requires { flags_enum(Tag<E>{}); };
