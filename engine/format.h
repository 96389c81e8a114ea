// The `%` formatter: every `%` in a format text stands for the next argument. The number of
// placeholders is checked against the arguments at compile time, and a format is always a literal
// of ours: text from outside is only ever an argument, so it cannot add placeholders.
//
// Any thread may format; the functions touch only the string they are given.
#pragma once

#include <concepts>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <boost/describe/enum_to_string.hpp>
#include <boost/describe/enumerators.hpp>

#include "engine/distinct.h"
#include "engine/types.h"

template <class... Args>
struct FormatText {
    std::string_view text;

    template <std::size_t N>
    consteval FormatText(const char (&literal)[N]) : text(literal, N - 1) {
        std::size_t placeholders = 0;
        for (char c : text) placeholders += (c == '%');
        if (placeholders != sizeof...(Args)) throw "format text and arguments differ in number";
    }
};

// Text from a peer, a file or a row, shown in a log line: control bytes are escaped as \xNN so that
// nobody can end a line early, forge a second one or hide part of it.
struct Untrusted {
    std::string_view text;
};

void append_argument(std::string& out, std::string_view text);
void append_argument(std::string& out, const char* text);
void append_argument(std::string& out, const std::string& text);
void append_argument(std::string& out, Untrusted text);
void append_argument(std::string& out, bool value);
void append_argument(std::string& out, char value);
void append_argument(std::string& out, s64 value);
void append_argument(std::string& out, u64 value);
// Plain decimals with at most six digits after the point and no trailing zeros, the same text
// that JSON numbers use.
void append_argument(std::string& out, f64 value);
void append_argument(std::string& out, const void* pointer);

template <std::signed_integral T>
    requires(!std::same_as<T, s64> && !std::same_as<T, char>)
void append_argument(std::string& out, T value) {
    append_argument(out, static_cast<s64>(value));
}

template <std::unsigned_integral T>
    requires(!std::same_as<T, u64> && !std::same_as<T, bool>)
void append_argument(std::string& out, T value) {
    append_argument(out, static_cast<u64>(value));
}

inline void append_argument(std::string& out, f32 value) {
    append_argument(out, static_cast<f64>(value));
}

template <DistinctType T>
void append_argument(std::string& out, const T& value) {
    append_argument(out, value.value);
}

// A described enumeration is shown by its name; a value without a name is shown as its number.
template <class E>
    requires std::is_enum_v<E> && boost::describe::has_describe_enumerators<E>::value
void append_argument(std::string& out, E value) {
    const char* name = boost::describe::enum_to_string(value, nullptr);
    if (name) {
        out += name;
    } else {
        append_argument(out, static_cast<std::conditional_t<std::is_signed_v<std::underlying_type_t<E>>, s64, u64>>(
                                 to_underlying(value)));
    }
}

template <class E>
    requires std::is_enum_v<E> && (!boost::describe::has_describe_enumerators<E>::value)
void append_argument(std::string& out, E value) {
    append_argument(out, to_underlying(value));
}

template <class T>
void append_argument(std::string& out, const std::optional<T>& value) {
    if (value) {
        append_argument(out, *value);
    } else {
        out += "none";
    }
}

void append_format_piece(std::string& out, std::string_view& rest);

template <class... Args>
void format_into(std::string& out, FormatText<std::type_identity_t<Args>...> format, const Args&... args) {
    std::string_view rest = format.text;
    ((append_format_piece(out, rest), append_argument(out, args)), ...);
    out += rest;
}

template <class... Args>
std::string format(FormatText<std::type_identity_t<Args>...> format, const Args&... args) {
    std::string out;
    format_into<Args...>(out, format, args...);
    return out;
}
