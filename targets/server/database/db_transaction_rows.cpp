#include "targets/server/database/db_transaction_rows.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/format.h"
#include "engine/log.h"
#include "game/exchange/order_book.h"
#include "game/exchange/order_ids.h"
#include "targets/server/database/db_connection.h"
#include "targets/server/database/db_exchange_cache.h"
#include "targets/server/database/db_params.h"
#include "targets/server/database/db_query_log.h"
#include "targets/server/database/db_result.h"
#include "targets/server/database/db_row_write.h"
#include "targets/server/database/db_startup_caches.h"
#include "targets/server/database/db_statement.h"
#include "targets/server/database/db_type_registry.h"

namespace {

constexpr LogTags cache_hit_tags = DATABASE | Log_Flags::VERBOSE_ONLY;
constexpr const char* create_sql =
    "INSERT INTO transactions(id, price, volume, exchange_id, item_type, buyer, seller, game_created) VALUES ($1, $2, "
    "$3, $4, $5, $6, $7, $8)";
constexpr const char* read_sql =
    "SELECT id, price, volume, item_type, buyer, seller, created, game_created FROM transactions WHERE exchange_id = "
    "$1 ORDER BY id";
// The newest fills of each book: the books are found one index probe after the other, each the next
// (exchange, kind) after the last, and each gives its newest by the same index, so that the read
// costs the books times the fills kept, not every fill ever made.
const std::string& cache_sql() {
    static const std::string statement = format(
        "WITH RECURSIVE books AS (\n"
        "  (SELECT exchange_id, item_type FROM transactions WHERE exchange_id IS NOT NULL AND item_type IS NOT NULL\n"
        "   ORDER BY exchange_id, item_type LIMIT 1)\n"
        "  UNION ALL\n"
        "  SELECT n.exchange_id, n.item_type FROM books b CROSS JOIN LATERAL (SELECT t.exchange_id, t.item_type\n"
        "    FROM transactions t WHERE (t.exchange_id, t.item_type) > (b.exchange_id, b.item_type)\n"
        "    AND t.item_type IS NOT NULL ORDER BY t.exchange_id, t.item_type LIMIT 1) n)\n"
        "SELECT t.id, t.price, t.volume, t.exchange_id, t.item_type, t.buyer, t.seller, t.created, t.game_created\n"
        "FROM books b CROSS JOIN LATERAL (SELECT * FROM transactions t WHERE t.exchange_id = b.exchange_id\n"
        "  AND t.item_type = b.item_type ORDER BY t.id DESC LIMIT %) t\n"
        "ORDER BY t.id",
        order_book_fills_kept);
    return statement;
}
constexpr const char* since_sql =
    "SELECT id, price, volume, exchange_id, item_type, buyer, seller, created, game_created FROM transactions WHERE "
    "game_created >= $1 ORDER BY id";

// PostgreSQL counts timestamps from 2000-01-01 00:00 UTC, 946,684,800 s after the Unix epoch.
constexpr __int128 postgres_epoch_unix_s = 946'684'800;
constexpr __int128 femtoseconds_per_second = 1'000'000'000'000'000;
constexpr __int128 femtoseconds_per_microsecond = 1'000'000'000;

u64 cached_transaction_id(const Cached_Transaction& cached) {
    return cached.transaction.id.value;
}

Db_Exchange_Cache<Cached_Transaction, cached_transaction_id> cache;

struct Transaction_Columns {
    s32 id, price, volume, item_type, buyer, seller, created, game_created;
    std::optional<s32> exchange_id;  // only the cache load reads it
};

std::optional<Transaction_Columns> transaction_columns(const PGresult* result, bool with_exchange) {
    std::optional<s32> id = db_column(result, "id");
    std::optional<s32> price = db_column(result, "price");
    std::optional<s32> volume = db_column(result, "volume");
    std::optional<s32> item = db_column(result, "item_type");
    std::optional<s32> buyer = db_column(result, "buyer");
    std::optional<s32> seller = db_column(result, "seller");
    std::optional<s32> created = db_column(result, "created");
    std::optional<s32> game_created = db_column(result, "game_created");
    std::optional<s32> exchange = db_column(result, "exchange_id");
    if (!id || !price || !volume || !item || !buyer || !seller || !created || !game_created) return std::nullopt;
    if (with_exchange && !exchange) return std::nullopt;
    return Transaction_Columns{*id, *price, *volume, *item, *buyer, *seller, *created, *game_created, exchange};
}

std::optional<Cached_Transaction> transaction_from_row(const PGresult* result, s32 row, const Transaction_Columns& c) {
    std::optional<s64> id = db_binary_integer(result, row, c.id);
    std::optional<s64> price = db_binary_integer(result, row, c.price);
    std::optional<s64> volume = db_binary_integer(result, row, c.volume);
    std::optional<s64> item = db_binary_integer(result, row, c.item_type);
    std::optional<s64> buyer = db_binary_integer(result, row, c.buyer);
    std::optional<s64> seller = db_binary_integer(result, row, c.seller);
    std::optional<WallClockTime> created = db_transaction_created_from_postgres(result, row, c.created);
    std::optional<s64> exchange = c.exchange_id ? db_binary_integer(result, row, *c.exchange_id) : s64{0};
    if (!id || !price || !volume || !item || !buyer || !seller || !created || !exchange) return std::nullopt;
    if (*id <= 0 || *buyer < 0 || *seller < 0 || *exchange < 0) return std::nullopt;
    std::optional<f64> game_created = db_binary_float(result, row, c.game_created);
    if (!game_created && !db_is_null(result, row, c.game_created)) return std::nullopt;
    Cached_Transaction cached;
    cached.exchange_id = block_id{static_cast<u64>(*exchange)};
    Transaction& transaction = cached.transaction;
    transaction.id = transaction_id{static_cast<u64>(*id)};
    transaction.buyer_id = player_id{static_cast<u64>(*buyer)};
    transaction.seller_id = player_id{static_cast<u64>(*seller)};
    transaction.item_type = db_item_type_from_id(*item);
    transaction.price = *price;
    transaction.volume = *volume;
    transaction.time = *created;
    transaction.game_created = game_created.value_or(-1.0);  // rows from before the column existed
    return cached;
}

// Every row that can be restored, in row order; the others are skipped with a warning.
std::vector<Cached_Transaction> transactions_from_result(const PGresult* result, bool with_exchange) {
    std::vector<Cached_Transaction> read;
    std::optional<Transaction_Columns> columns = transaction_columns(result, with_exchange);
    const s32 rows = PQntuples(result);
    if (!columns) {
        if (rows > 0) log_warning(DATABASE, "read.transactions: a column is missing; % rows skipped.", rows);
        return read;
    }
    read.reserve(static_cast<std::size_t>(rows));
    for (s32 row = 0; row < rows; ++row) {
        std::optional<Cached_Transaction> cached = transaction_from_row(result, row, *columns);
        if (!cached) {
            log_warning(DATABASE, "read.transactions: row % cannot be restored; skipping.", row);
            continue;
        }
        read.push_back(*cached);
    }
    return read;
}

Db_Transactions read_from_cache(block_id exchange) {
    Db_Transactions read{Db_Status::success(), {}};
    for (const Cached_Transaction& cached : cache.records) {
        if (cached.exchange_id == exchange) read.transactions.push_back(cached.transaction);
    }
    std::ranges::sort(read.transactions, {}, [](const Transaction& transaction) { return transaction.id.value; });
    log(cache_hit_tags, "read.transactions ok rows=% cache=hit exchange_id=%", read.transactions.size(), exchange);
    return read;
}

}  // namespace

WallClockTime db_wall_clock_from_postgres_microseconds(s64 microseconds) {
    // Every s64 count fits: |microseconds| x 10^9 stays far below 2^127.
    const __int128 femtoseconds = (wall_clock_unix_epoch_s + postgres_epoch_unix_s) * femtoseconds_per_second +
                                  microseconds * femtoseconds_per_microsecond;
    const auto bits = static_cast<unsigned __int128>(femtoseconds);
    return WallClockTime{.low = static_cast<u64>(bits), .high = static_cast<s64>(static_cast<u64>(bits >> 64))};
}

std::optional<WallClockTime> db_transaction_created_from_postgres(const PGresult* result, s32 row, s32 column) {
    if (db_is_null(result, row, column) || PQgetlength(result, row, column) != 8) return std::nullopt;
    std::optional<s64> microseconds = db_binary_integer(result, row, column);
    if (!microseconds) return std::nullopt;
    return db_wall_clock_from_postgres_microseconds(*microseconds);
}

Db_Created_Transaction db_create_transaction(Db_Connection& connection, s64 price, s64 volume, block_id exchange,
                                             ITEM_TYPE item_type, player_id buyer, player_id seller, f64 game_created,
                                             transaction_id id) {
    if (id.value == 0) id = allocate_transaction_id();
    if (connection.pipeline_active && !connection.in_frame_flush()) return {Db_Status::success(), id};
    const s64 item_registry_id = db_item_type_id(item_type);
    if (item_registry_id == 0) {
        return {Db_Status::failure(format("create.transactions item kind % has no registry id", item_type)), {}};
    }
    std::string summary = db_log_issue_wanted() ? format(
                                                      "price=%, volume=%, exchange_id=%, item_type=%, buyer=%, "
                                                      "seller=%",
                                                      price, volume, exchange, item_type, buyer, seller)
                                                : std::string{};
    f64 start = db_log_begin("create", "transactions", create_sql, summary);
    Db_Params params;
    params.add_id(id);
    params.add_s64(price);
    params.add_s64(volume);
    params.add_id(exchange);
    params.add_s64(item_registry_id);
    params.add_id(buyer);
    params.add_id(seller);
    params.add_float(game_created, db_oid_float8);
    Db_Status status =
        db_run_row_write(connection, {"create", "transactions", id.value, create_sql, 0, {}}, params, start);
    if (!status.ok) return {std::move(status), connection.pipeline_active ? id : transaction_id{}};
    return {std::move(status), id};
}

Db_Transactions db_read_transactions(Db_Connection& connection, block_id exchange) {
    if (db_startup_caches_loaded()) return read_from_cache(exchange);
    std::string summary = db_log_issue_wanted() ? format("exchange_id=%", exchange) : std::string{};
    f64 start = db_log_begin("read", "transactions", read_sql, summary);
    Db_Params params;
    params.add_id(exchange);
    Db_Result result = db_exec_params(connection, read_sql, params, db_binary_results);
    Db_Transactions read{db_result_ok(result.get(), PGRES_TUPLES_OK, "read", "transactions"), {}};
    if (!read.status.ok) return read;
    for (const Cached_Transaction& cached : transactions_from_result(result.get(), false)) {
        read.transactions.push_back(cached.transaction);
    }
    db_log_finish("read", "transactions", start, PQntuples(result.get()), "cache=miss");
    return read;
}

Db_Transaction_Cache_Rows db_read_transaction_cache(Db_Connection& connection) {
    f64 start = db_log_begin("read", "transactions", cache_sql(), "");
    Db_Params none;
    Db_Result result = db_exec_params(connection, cache_sql().c_str(), none, db_binary_results);
    Db_Transaction_Cache_Rows read{db_result_ok(result.get(), PGRES_TUPLES_OK, "read", "transactions"), {}};
    if (!read.status.ok) return read;
    read.rows = transactions_from_result(result.get(), true);
    db_log_finish("read", "transactions", start, PQntuples(result.get()), "");
    return read;
}

Db_Transaction_Cache_Rows db_read_transactions_since(Db_Connection& connection, f64 game_created) {
    std::string summary = db_log_issue_wanted() ? format("game_created>=%", game_created) : std::string{};
    f64 start = db_log_begin("read", "transactions", since_sql, summary);
    Db_Params params;
    params.add_float(game_created, db_oid_float8);
    Db_Result result = db_exec_params(connection, since_sql, params, db_binary_results);
    Db_Transaction_Cache_Rows read{db_result_ok(result.get(), PGRES_TUPLES_OK, "read", "transactions"), {}};
    if (!read.status.ok) return read;
    read.rows = transactions_from_result(result.get(), true);
    db_log_finish("read", "transactions", start, PQntuples(result.get()), "");
    return read;
}

std::span<const Cached_Transaction> db_transaction_cache() {
    return cache.records;
}
void db_set_transaction_cache(std::vector<Cached_Transaction> rows) {
    cache.replace_all(std::move(rows));
}
void db_clear_transaction_cache() {
    cache.clear();
}
