// The printable name of a C++ type, taken from the compiler at compile time. Used for the names in
// runtime type information and in messages; namespaces are dropped so that a record reads as it
// is declared.
#pragma once

#include <string_view>

namespace detail {
template <class T>
constexpr std::string_view raw_type_name() {
    return __PRETTY_FUNCTION__;
}

constexpr std::string_view unqualified(std::string_view name) {
    // Keep template arguments whole: only a "::" outside angle brackets separates a scope.
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i + 1 < name.size(); ++i) {
        if (name[i] == '<') ++depth;
        if (name[i] == '>') --depth;
        if (depth == 0 && name[i] == ':' && name[i + 1] == ':') start = i + 2;
    }
    return name.substr(start);
}
}  // namespace detail

template <class T>
constexpr std::string_view type_name() {
    constexpr std::string_view full = detail::raw_type_name<T>();
    constexpr std::string_view marker = "T = ";
    constexpr std::size_t begin = full.find(marker) + marker.size();
    constexpr std::size_t end = full.find_first_of(";]", begin);
    return detail::unqualified(full.substr(begin, end - begin));
}
