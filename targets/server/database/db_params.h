// Db_Params: the parameters of one statement, in the four parallel arrays libpq takes. Integers go
// binary (int8, type 20, 8 bytes big-endian, format 1); everything else goes as NUL-terminated text
// (format 0, type 0 unless the writer names 700 or 701), the length being the text's byte count.
// Client and row text reaches SQL only this way, never inside a statement text.
//
// A Db_Params points into itself, so it is neither copied nor moved: build it where it is sent.
// Whoever builds it owns it; any thread.
#pragma once

#include <libpq-fe.h>

#include <array>
#include <string>
#include <string_view>

#include "engine/distinct.h"
#include "engine/types.h"

inline constexpr Oid db_oid_unknown = 0;
inline constexpr Oid db_oid_int8 = 20;
inline constexpr Oid db_oid_float4 = 700;
inline constexpr Oid db_oid_float8 = 701;

// The number text of every value the server formats: decimals to the nearest millionth, trailing
// zeros and a bare point removed (21600.0 is "21600", 0.25 is "0.25"); NaN and the infinities as
// PostgreSQL spells them.
std::string db_float_text(f64 value);
void db_append_float_text(std::string& out, f64 value);

struct Db_Params {
    static constexpr s32 capacity = 16;

    Db_Params() = default;
    Db_Params(const Db_Params&) = delete;
    Db_Params& operator=(const Db_Params&) = delete;

    void add_s64(s64 value);
    void add_u64(u64 value);
    template <DistinctType Id>
    void add_id(Id id) {
        add_u64(static_cast<u64>(id.value));
    }
    void add_null_int();  // an int8 NULL: no value, length 0
    void add_text(std::string_view text, Oid type = db_oid_unknown);
    void add_bool(bool value);  // the text "true" or "false"
    void add_float(f64 value, Oid type = db_oid_unknown);

    s32 count() const { return n; }
    const Oid* types() const { return type_array.data(); }
    const char* const* values() const { return value_array.data(); }
    const int* lengths() const { return length_array.data(); }
    const int* formats() const { return format_array.data(); }

private:
    s32 take_slot();

    s32 n = 0;
    std::array<Oid, capacity> type_array{};
    std::array<const char*, capacity> value_array{};
    std::array<int, capacity> length_array{};
    std::array<int, capacity> format_array{};
    std::array<std::array<char, 8>, capacity> binary{};
    std::array<std::string, capacity> texts;
};

// Stops the process at the first parameter that breaks the encoding: a negative length ("% param %
// has negative length %"), a positive length without a value ("% param % has length % but null
// value"), a binary value that is not 8 bytes ("% binary param % length % != size_of(s64)"). A
// violation is a fault of the writer, never of stored data.
void db_assert_params_valid(std::string_view label, s32 n, const char* const* values, const int* lengths,
                            const int* formats);
