#include "json/json_string.h"

#include "engine/assert.h"
#include "engine/log.h"

namespace {

bool needs_escape(unsigned char byte) {
    return byte < 0x20 || byte == '"' || byte == '\\';
}

void append_escape(std::string& out, unsigned char byte) {
    switch (byte) {
        case '\\':
            out += "\\\\";
            return;
        case '"':
            out += "\\\"";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        default:
            break;
    }
    static constexpr char hex[] = "0123456789abcdef";
    out += "\\u00";
    out += hex[byte >> 4];
    out += hex[byte & 0xF];
}

s64 hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_high_surrogate(u32 unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(u32 unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The body at `index` holds "\uXXXX"? Returns the code unit read from it.
UnicodeRead read_unicode_escape(std::string_view body, std::size_t index) {
    if (index + 6 > body.size() || body[index] != '\\' || body[index + 1] != 'u') return {};
    return parse_unicode(body.substr(index + 2, 4));
}

}  // namespace

s64 find_escape_index(std::string_view value) {
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (needs_escape(static_cast<unsigned char>(value[i]))) return static_cast<s64>(i);
    }
    return -1;
}

void json_append_escaped(std::string& out, std::string_view value) {
    out += '"';
    for (s64 index = find_escape_index(value); index >= 0; index = find_escape_index(value)) {
        std::size_t at = static_cast<std::size_t>(index);
        out.append(value.substr(0, at));
        append_escape(out, static_cast<unsigned char>(value[at]));
        value.remove_prefix(at + 1);
    }
    out.append(value);
    out += '"';
}

UnicodeRead parse_unicode(std::string_view digits) {
    if (digits.size() != 4) return {};
    std::size_t i = 0;
    while (i < digits.size() && (digits[i] == ' ' || digits[i] == '\t')) ++i;
    bool negative = false;
    if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) {
        negative = digits[i] == '-';
        ++i;
        while (i < digits.size() && (digits[i] == ' ' || digits[i] == '\t')) ++i;
    }
    std::size_t first_digit = i;
    u32 value = 0;
    for (; i < digits.size(); ++i) {
        s64 digit = hex_digit_value(digits[i]);
        if (digit < 0) return {};
        value = value * 16 + static_cast<u32>(digit);
    }
    if (i == first_digit) return {};
    // "-0" is zero; any other negative number lies outside the code units.
    if (negative && value != 0) return {};
    return {static_cast<u16>(value), true};
}

s64 encode_utf8(u32 code_point, char* destination) {
    auto byte = [](u32 bits) { return static_cast<char>(static_cast<unsigned char>(bits)); };
    if (code_point < 0x80) {
        destination[0] = byte(code_point);
        return 1;
    }
    if (code_point < 0x800) {
        destination[0] = byte(0xC0 | (code_point >> 6));
        destination[1] = byte(0x80 | (code_point & 0x3F));
        return 2;
    }
    if (code_point < 0x10000) {
        destination[0] = byte(0xE0 | (code_point >> 12));
        destination[1] = byte(0x80 | ((code_point >> 6) & 0x3F));
        destination[2] = byte(0x80 | (code_point & 0x3F));
        return 3;
    }
    ASSERT(code_point <= 0x10FFFF, "Code point % beyond Unicode", static_cast<u64>(code_point));
    destination[0] = byte(0xF0 | (code_point >> 18));
    destination[1] = byte(0x80 | ((code_point >> 12) & 0x3F));
    destination[2] = byte(0x80 | ((code_point >> 6) & 0x3F));
    destination[3] = byte(0x80 | (code_point & 0x3F));
    return 4;
}

namespace {

char simple_escape(char c) {
    switch (c) {
        case '"':
            return '"';
        case '\\':
            return '\\';
        case '/':
            return '/';
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        default:
            return 0;
    }
}

// Reads the \u escape at `index` (the backslash) into `out`, joining a surrogate pair into one
// four-byte character. Returns the count of body bytes used, 0 on failure.
std::size_t unescape_unicode(std::string_view body, std::size_t index, char* out, s64& written) {
    UnicodeRead first = read_unicode_escape(body, index);
    if (!first.ok) return 0;
    if (is_high_surrogate(first.code_unit)) {
        UnicodeRead second = read_unicode_escape(body, index + 6);
        if (second.ok && is_low_surrogate(second.code_unit)) {
            u32 code_point = 0x10000 + ((u32{first.code_unit} - 0xD800) << 10) + (u32{second.code_unit} - 0xDC00);
            written = encode_utf8(code_point, out);
            return 12;
        }
    }
    written = encode_utf8(first.code_unit, out);
    return 6;
}

}  // namespace

UnescapeRead unescape(std::string_view body) {
    // Escapes never make the text longer: six bytes of \uXXXX give at most three, twelve of a
    // surrogate pair give four.
    std::string out(body.size(), '\0');
    s64 count = 0;
    std::size_t i = 0;
    while (i < body.size()) {
        char c = body[i];
        if (static_cast<unsigned char>(c) < 0x20) return {};
        if (c != '\\') {
            out[static_cast<std::size_t>(count++)] = c;
            ++i;
            continue;
        }
        if (i + 1 >= body.size()) return {};
        char after = body[i + 1];
        if (after == 'u') {
            s64 written = 0;
            std::size_t used = unescape_unicode(body, i, out.data() + count, written);
            if (used == 0) return {};
            count += written;
            i += used;
            continue;
        }
        char produced = simple_escape(after);
        if (produced == 0) return {};
        out[static_cast<std::size_t>(count++)] = produced;
        i += 2;
    }
    out.resize(static_cast<std::size_t>(count));
    return {std::move(out), true};
}

StringRead parse_string(std::string_view text) {
    ASSERT(!text.empty() && text[0] == '"', "Invalid string start %", Untrusted{text.substr(0, 64)});
    bool has_escapes = false;
    std::size_t i = 1;
    while (i < text.size() && text[i] != '"') {
        if (text[i] == '\\') {
            has_escapes = true;
            ++i;
        }
        ++i;
    }
    if (i >= text.size()) return {};
    std::string_view body = text.substr(1, i - 1);
    std::string_view rest = text.substr(i + 1);
    if (!has_escapes) return {std::string(body), rest, true};
    UnescapeRead read = unescape(body);
    if (!read.ok) return {};
    return {std::move(read.value), rest, true};
}

TokenRead expect_and_slice(std::string_view text, std::string_view expected) {
    if (text.starts_with(expected)) return {text.substr(expected.size()), true};
    log_error("Unexpected token. Expected \"%\" but got: %", expected, Untrusted{text});
    return {text, false};
}
