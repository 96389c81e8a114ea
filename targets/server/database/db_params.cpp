#include "targets/server/database/db_params.h"

#include <cmath>

#include "engine/assert.h"
#include "engine/number_text.h"

void db_append_float_text(std::string& out, f64 value) {
    if (std::isnan(value)) {
        out += "NaN";
    } else if (std::isinf(value)) {
        out += value < 0 ? "-Infinity" : "Infinity";
    } else {
        append_number_text(out, value);
    }
}

std::string db_float_text(f64 value) {
    std::string text;
    db_append_float_text(text, value);
    return text;
}

s32 Db_Params::take_slot() {
    ASSERT(n < capacity, "Db_Params holds at most % parameters", capacity);
    return n++;
}

void Db_Params::add_u64(u64 value) {
    s32 i = take_slot();
    auto index = static_cast<std::size_t>(i);
    for (std::size_t b = 0; b < 8; ++b) {
        binary[index][b] = static_cast<char>(static_cast<u8>(value >> (56 - 8 * b)));
    }
    type_array[index] = db_oid_int8;
    value_array[index] = binary[index].data();
    length_array[index] = 8;
    format_array[index] = 1;
}

void Db_Params::add_s64(s64 value) {
    add_u64(static_cast<u64>(value));
}

void Db_Params::add_null_int() {
    auto index = static_cast<std::size_t>(take_slot());
    type_array[index] = db_oid_int8;
    value_array[index] = nullptr;
    length_array[index] = 0;
    format_array[index] = 1;
}

void Db_Params::add_text(std::string_view text, Oid type) {
    auto index = static_cast<std::size_t>(take_slot());
    texts[index].assign(text);
    type_array[index] = type;
    value_array[index] = texts[index].c_str();
    length_array[index] = static_cast<int>(texts[index].size());
    format_array[index] = 0;
}

void Db_Params::add_bool(bool value) {
    auto index = static_cast<std::size_t>(take_slot());
    const char* text = value ? "true" : "false";
    type_array[index] = db_oid_unknown;
    value_array[index] = text;
    length_array[index] = value ? 4 : 5;
    format_array[index] = 0;
}

void Db_Params::add_float(f64 value, Oid type) {
    auto index = static_cast<std::size_t>(take_slot());
    texts[index].clear();
    db_append_float_text(texts[index], value);
    type_array[index] = type;
    value_array[index] = texts[index].c_str();
    length_array[index] = static_cast<int>(texts[index].size());
    format_array[index] = 0;
}

void db_assert_params_valid(std::string_view label, s32 n, const char* const* values, const int* lengths,
                            const int* formats) {
    for (s32 i = 0; i < n; ++i) {
        ASSERT(lengths[i] >= 0, "% param % has negative length %", label, i, lengths[i]);
        ASSERT(lengths[i] == 0 || values[i] != nullptr, "% param % has length % but null value", label, i, lengths[i]);
        ASSERT(formats[i] == 0 || lengths[i] <= 0 || lengths[i] == 8, "% binary param % length % != size_of(s64)",
               label, i, lengths[i]);
    }
}
