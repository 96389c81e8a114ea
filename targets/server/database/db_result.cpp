#include "targets/server/database/db_result.h"

#include <bit>
#include <cstring>

#include "engine/log.h"

std::string db_error_message(const PGresult* result, std::string_view operation, std::string_view table) {
    if (result == nullptr) return format("%.% failed: no PGresult", operation, table);
    return format("%.% failed: %", operation, table, PQresultErrorMessage(result));
}

Db_Status db_result_ok(const PGresult* result, ExecStatusType expected, std::string_view operation,
                       std::string_view table) {
    if (result != nullptr && PQresultStatus(result) == expected) return Db_Status::success();
    std::string error = db_error_message(result, operation, table);
    // The server's message may quote stored or client text.
    log_error(DATABASE, "%", Untrusted{error});
    return Db_Status::failure(std::move(error));
}

std::string_view db_status_name(ExecStatusType status) {
    return PQresStatus(status);
}

bool db_is_null(const PGresult* result, s32 row, s32 column) {
    return PQgetisnull(result, row, column) != 0;
}

std::string_view db_text_value(const PGresult* result, s32 row, s32 column) {
    if (PQgetisnull(result, row, column)) return {};
    const char* value = PQgetvalue(result, row, column);
    if (value == nullptr) return {};
    int length = PQgetlength(result, row, column);
    return {value, length > 0 ? static_cast<std::size_t>(length) : 0};
}

std::optional<s32> db_column(const PGresult* result, const char* name) {
    int column = PQfnumber(result, name);
    if (column < 0) return std::nullopt;
    return column;
}

namespace {

template <class T>
T read_big_endian(const char* bytes) {
    T value{};
    std::memcpy(&value, bytes, sizeof(T));
    if constexpr (std::endian::native == std::endian::little) {
        if constexpr (sizeof(T) == 2) value = __builtin_bswap16(value);
        if constexpr (sizeof(T) == 4) value = __builtin_bswap32(value);
        if constexpr (sizeof(T) == 8) value = __builtin_bswap64(value);
    }
    return value;
}

// The cell's bytes when it is present; a NULL has none.
std::optional<std::string_view> binary_cell(const PGresult* result, s32 row, s32 column) {
    if (row < 0 || row >= PQntuples(result) || column < 0 || column >= PQnfields(result)) return std::nullopt;
    if (PQgetisnull(result, row, column)) return std::nullopt;
    return db_text_value(result, row, column);
}

}  // namespace

std::optional<s64> db_binary_integer(const PGresult* result, s32 row, s32 column) {
    std::optional<std::string_view> cell = binary_cell(result, row, column);
    if (!cell) return std::nullopt;
    switch (cell->size()) {
        case 2:
            return static_cast<s64>(static_cast<s16>(read_big_endian<u16>(cell->data())));
        case 4:
            return static_cast<s64>(static_cast<s32>(read_big_endian<u32>(cell->data())));
        case 8:
            return static_cast<s64>(read_big_endian<u64>(cell->data()));
        default:
            return std::nullopt;
    }
}

std::optional<f64> db_binary_float(const PGresult* result, s32 row, s32 column) {
    std::optional<std::string_view> cell = binary_cell(result, row, column);
    if (!cell) return std::nullopt;
    if (cell->size() == 4) return static_cast<f64>(std::bit_cast<f32>(read_big_endian<u32>(cell->data())));
    if (cell->size() == 8) return std::bit_cast<f64>(read_big_endian<u64>(cell->data()));
    return std::nullopt;
}

std::optional<bool> db_binary_bool(const PGresult* result, s32 row, s32 column) {
    std::optional<std::string_view> cell = binary_cell(result, row, column);
    if (!cell || cell->size() != 1) return std::nullopt;
    return (*cell)[0] != 0;
}
