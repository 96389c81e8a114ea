#include "engine/format.h"

#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "engine/number_text.h"

void append_format_piece(std::string& out, std::string_view& rest) {
    std::size_t at = rest.find('%');
    out += rest.substr(0, at);
    rest.remove_prefix(at + 1);
}

void append_argument(std::string& out, std::string_view text) {
    out += text;
}
void append_argument(std::string& out, const char* text) {
    out += text ? text : "(null)";
}
void append_argument(std::string& out, const std::string& text) {
    out += text;
}

void append_argument(std::string& out, Untrusted text) {
    for (char c : text.text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            fmt::format_to(std::back_inserter(out), "\\x{:02X}", byte);
        } else {
            out += c;
        }
    }
}

void append_argument(std::string& out, bool value) {
    out += value ? "true" : "false";
}
void append_argument(std::string& out, char value) {
    out += value;
}
void append_argument(std::string& out, s64 value) {
    fmt::format_to(std::back_inserter(out), "{}", value);
}
void append_argument(std::string& out, u64 value) {
    fmt::format_to(std::back_inserter(out), "{}", value);
}
void append_argument(std::string& out, f64 value) {
    append_number_text(out, value);
}
void append_argument(std::string& out, const void* pointer) {
    fmt::format_to(std::back_inserter(out), "{}", pointer);
}
