#include "targets/server/database/db_order_rows.h"

#include <libpq-fe.h>

#include <algorithm>
#include <optional>
#include <string>

#include "engine/format.h"
#include "engine/log.h"
#include "game/exchange/order_ids.h"
#include "game/exchange/order_placement.h"
#include "game/exchange/wall_clock_time.h"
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

template <class Cached>
u64 cached_order_id(const Cached& cached) {
    return cached.order.id.value;
}

using Bid_Cache = Db_Exchange_Cache<Cached_Bid_Order, cached_order_id<Cached_Bid_Order>>;
using Ask_Cache = Db_Exchange_Cache<Cached_Ask_Order, cached_order_id<Cached_Ask_Order>>;

Bid_Cache bid_cache;
Ask_Cache ask_cache;

// What tells the two sides apart; every operation below is written once over it.
struct Bid_Side {
    using Order = BidOrder;
    using Cached = Cached_Bid_Order;
    using Id = bid_order_id;
    using Created = Db_Created_Bid_Order;
    using Orders = Db_Bid_Orders;
    using Cache_Rows = Db_Bid_Order_Cache_Rows;
    static constexpr std::string_view table = "bid_orders";
    static constexpr const char* create_sql =
        "INSERT INTO bid_orders(id, owner_id, exchange_id, item_type, price, volume) VALUES ($1, $2, $3, $4, $5, $6)";
    static constexpr const char* update_sql = "UPDATE bid_orders SET volume = $2 WHERE id = $1";
    static constexpr const char* delete_sql = "DELETE FROM bid_orders WHERE id = $1";
    static constexpr const char* read_sql = "SELECT * FROM bid_orders WHERE exchange_id = $1 ORDER BY id";
    static constexpr const char* cache_sql = "SELECT * FROM bid_orders ORDER BY id";
    static Id allocate() { return allocate_bid_order_id(); }
    static Bid_Cache& cache() { return bid_cache; }
    static bool terms_valid(s64 price, s64 volume) { return bid_terms_valid(price, volume); }
};

struct Ask_Side {
    using Order = AskOrder;
    using Cached = Cached_Ask_Order;
    using Id = ask_order_id;
    using Created = Db_Created_Ask_Order;
    using Orders = Db_Ask_Orders;
    using Cache_Rows = Db_Ask_Order_Cache_Rows;
    static constexpr std::string_view table = "ask_orders";
    static constexpr const char* create_sql =
        "INSERT INTO ask_orders(id, owner_id, exchange_id, item_type, price, volume) VALUES ($1, $2, $3, $4, $5, $6)";
    static constexpr const char* update_sql = "UPDATE ask_orders SET volume = $2 WHERE id = $1";
    static constexpr const char* delete_sql = "DELETE FROM ask_orders WHERE id = $1";
    static constexpr const char* read_sql = "SELECT * FROM ask_orders WHERE exchange_id = $1 ORDER BY id";
    static constexpr const char* cache_sql = "SELECT * FROM ask_orders ORDER BY id";
    static Id allocate() { return allocate_ask_order_id(); }
    static Ask_Cache& cache() { return ask_cache; }
    static bool terms_valid(s64 price, s64 volume) { return ask_terms_valid(price, volume); }
};

bool deferred(const Db_Connection& connection) {
    return connection.pipeline_active && !connection.in_frame_flush();
}

// Whether the write's effect reaches the cache: it was queued, or it ran blocking and succeeded.
bool cache_follows(const Db_Status& status) {
    return status.ok && db_startup_caches_loaded();
}

template <class Side>
Side::Cached cache_record(player_id owner, block_id exchange, ITEM_TYPE item_type, s64 price, s64 volume,
                          typename Side::Id id) {
    typename Side::Cached cached;
    cached.exchange_id = exchange;
    cached.order.id = id;
    cached.order.owner_id = owner;
    cached.order.item_type = item_type;
    cached.order.price = price;
    cached.order.volume = volume;
    cached.order.time = wall_clock_time_now();
    return cached;
}

template <class Side>
Side::Created create_order(Db_Connection& connection, player_id owner, block_id exchange, ITEM_TYPE item_type,
                           s64 price, s64 volume, typename Side::Id id) {
    if (id.value == 0) id = Side::allocate();
    if (deferred(connection)) return {Db_Status::success(), id};
    const s64 item_registry_id = db_item_type_id(item_type);
    if (item_registry_id == 0) {
        return {Db_Status::failure(format("create.% item kind % has no registry id", Side::table, item_type)), {}};
    }
    std::string summary = db_log_issue_wanted() ? format("owner_id=%, exchange_id=%, item_type=%, price=%, volume=%",
                                                         owner, exchange, item_type, price, volume)
                                                : std::string{};
    f64 start = db_log_begin("create", Side::table, Side::create_sql, summary);
    Db_Params params;
    params.add_id(id);
    params.add_id(owner);
    params.add_id(exchange);
    params.add_s64(item_registry_id);
    params.add_s64(price);
    params.add_s64(volume);
    Db_Status status =
        db_run_row_write(connection, {"create", Side::table, id.value, Side::create_sql, 0, {}}, params, start);
    if (!status.ok) return {std::move(status), connection.pipeline_active ? id : typename Side::Id{}};
    if (cache_follows(status)) {
        Side::cache().put(cache_record<Side>(owner, exchange, item_type, price, volume, id));
    }
    return {std::move(status), id};
}

template <class Side>
Db_Status update_order_volume(Db_Connection& connection, typename Side::Id id, s64 volume) {
    std::string summary = db_log_issue_wanted() ? format("id=%, volume=%", id, volume) : std::string{};
    f64 start = db_log_begin("update", Side::table, Side::update_sql, summary);
    Db_Params params;
    params.add_id(id);
    params.add_s64(volume);
    Db_Status status =
        db_run_row_write(connection, {"update", Side::table, id.value, Side::update_sql, -1, {}}, params, start);
    if (cache_follows(status)) {
        if (auto* cached = Side::cache().find(id.value)) cached->order.volume = volume;
    }
    return status;
}

template <class Side>
Db_Status delete_order(Db_Connection& connection, typename Side::Id id) {
    std::string summary = db_log_issue_wanted() ? format("id=%", id) : std::string{};
    f64 start = db_log_begin("delete", Side::table, Side::delete_sql, summary);
    Db_Params params;
    params.add_id(id);
    Db_Status status =
        db_run_row_write(connection, {"delete", Side::table, id.value, Side::delete_sql, -1, {}}, params, start);
    if (cache_follows(status)) Side::cache().remove(id.value);
    return status;
}

// --- Reads ---

struct Order_Columns {
    s32 id, owner_id, exchange_id, item_type, price, volume;
};

std::optional<Order_Columns> order_columns(const PGresult* result) {
    std::optional<s32> id = db_column(result, "id");
    std::optional<s32> owner = db_column(result, "owner_id");
    std::optional<s32> exchange = db_column(result, "exchange_id");
    std::optional<s32> item = db_column(result, "item_type");
    std::optional<s32> price = db_column(result, "price");
    std::optional<s32> volume = db_column(result, "volume");
    if (!id || !owner || !exchange || !item || !price || !volume) return std::nullopt;
    return Order_Columns{*id, *owner, *exchange, *item, *price, *volume};
}

// A row as a cache record; none for a NULL, a cell of another size, a negative id or terms that may
// not rest (a bid whose reserve an s64 cannot hold would overflow at its cancel).
template <class Side>
std::optional<typename Side::Cached> order_from_row(const PGresult* result, s32 row, const Order_Columns& columns) {
    std::optional<s64> id = db_binary_integer(result, row, columns.id);
    std::optional<s64> owner = db_binary_integer(result, row, columns.owner_id);
    std::optional<s64> exchange = db_binary_integer(result, row, columns.exchange_id);
    std::optional<s64> item = db_binary_integer(result, row, columns.item_type);
    std::optional<s64> price = db_binary_integer(result, row, columns.price);
    std::optional<s64> volume = db_binary_integer(result, row, columns.volume);
    if (!id || !owner || !exchange || !item || !price || !volume) return std::nullopt;
    if (*id <= 0 || *owner < 0 || *exchange < 0 || !Side::terms_valid(*price, *volume)) return std::nullopt;
    typename Side::Cached cached;
    cached.exchange_id = block_id{static_cast<u64>(*exchange)};
    cached.order.id = typename Side::Id{static_cast<u64>(*id)};
    cached.order.owner_id = player_id{static_cast<u64>(*owner)};
    cached.order.item_type = db_item_type_from_id(*item);
    cached.order.price = *price;
    cached.order.volume = *volume;
    return cached;
}

// Every row that can be restored, in row order; the others are skipped with a warning.
template <class Side>
std::vector<typename Side::Cached> orders_from_result(const PGresult* result) {
    std::vector<typename Side::Cached> read;
    std::optional<Order_Columns> columns = order_columns(result);
    const s32 rows = PQntuples(result);
    if (!columns) {
        if (rows > 0) log_warning(DATABASE, "read.%: a column is missing; % rows skipped.", Side::table, rows);
        return read;
    }
    read.reserve(static_cast<std::size_t>(rows));
    for (s32 row = 0; row < rows; ++row) {
        std::optional<typename Side::Cached> cached = order_from_row<Side>(result, row, *columns);
        if (!cached) {
            log_warning(DATABASE, "read.%: row % cannot be restored; skipping.", Side::table, row);
            continue;
        }
        read.push_back(*cached);
    }
    return read;
}

template <class Side>
Side::Orders read_orders_from_cache(block_id exchange) {
    typename Side::Orders read{Db_Status::success(), {}};
    for (const typename Side::Cached& cached : Side::cache().records) {
        if (cached.exchange_id == exchange) read.orders.push_back(cached.order);
    }
    // Oldest first: ids grow with time, and a delete reorders the cache.
    std::ranges::sort(read.orders, {}, [](const typename Side::Order& order) { return order.id.value; });
    log(cache_hit_tags, "read.% ok rows=% cache=hit exchange_id=%", Side::table, read.orders.size(), exchange);
    return read;
}

template <class Side>
Side::Orders read_orders(Db_Connection& connection, block_id exchange) {
    if (db_startup_caches_loaded()) return read_orders_from_cache<Side>(exchange);
    std::string summary = db_log_issue_wanted() ? format("exchange_id=%", exchange) : std::string{};
    f64 start = db_log_begin("read", Side::table, Side::read_sql, summary);
    Db_Params params;
    params.add_id(exchange);
    Db_Result result = db_exec_params(connection, Side::read_sql, params, db_binary_results);
    typename Side::Orders read{db_result_ok(result.get(), PGRES_TUPLES_OK, "read", Side::table), {}};
    if (!read.status.ok) return read;
    for (const typename Side::Cached& cached : orders_from_result<Side>(result.get())) {
        read.orders.push_back(cached.order);
    }
    db_log_finish("read", Side::table, start, PQntuples(result.get()), "cache=miss");
    return read;
}

template <class Side>
Side::Cache_Rows read_order_cache(Db_Connection& connection) {
    f64 start = db_log_begin("read", Side::table, Side::cache_sql, "");
    Db_Params none;
    Db_Result result = db_exec_params(connection, Side::cache_sql, none, db_binary_results);
    typename Side::Cache_Rows read{db_result_ok(result.get(), PGRES_TUPLES_OK, "read", Side::table), {}};
    if (!read.status.ok) return read;
    read.rows = orders_from_result<Side>(result.get());
    db_log_finish("read", Side::table, start, PQntuples(result.get()), "");
    return read;
}

}  // namespace

Db_Created_Bid_Order db_create_bid_order(Db_Connection& connection, player_id owner, block_id exchange,
                                         ITEM_TYPE item_type, s64 price, s64 volume, bid_order_id id) {
    return create_order<Bid_Side>(connection, owner, exchange, item_type, price, volume, id);
}
Db_Created_Ask_Order db_create_ask_order(Db_Connection& connection, player_id owner, block_id exchange,
                                         ITEM_TYPE item_type, s64 price, s64 volume, ask_order_id id) {
    return create_order<Ask_Side>(connection, owner, exchange, item_type, price, volume, id);
}

Db_Status db_update_bid_order_volume(Db_Connection& connection, bid_order_id id, s64 volume) {
    return update_order_volume<Bid_Side>(connection, id, volume);
}
Db_Status db_update_ask_order_volume(Db_Connection& connection, ask_order_id id, s64 volume) {
    return update_order_volume<Ask_Side>(connection, id, volume);
}

Db_Status db_delete_bid_order(Db_Connection& connection, bid_order_id id) {
    return delete_order<Bid_Side>(connection, id);
}
Db_Status db_delete_ask_order(Db_Connection& connection, ask_order_id id) {
    return delete_order<Ask_Side>(connection, id);
}

Db_Bid_Orders db_read_bid_orders(Db_Connection& connection, block_id exchange) {
    return read_orders<Bid_Side>(connection, exchange);
}
Db_Ask_Orders db_read_ask_orders(Db_Connection& connection, block_id exchange) {
    return read_orders<Ask_Side>(connection, exchange);
}

Db_Bid_Order_Cache_Rows db_read_bid_order_cache(Db_Connection& connection) {
    return read_order_cache<Bid_Side>(connection);
}
Db_Ask_Order_Cache_Rows db_read_ask_order_cache(Db_Connection& connection) {
    return read_order_cache<Ask_Side>(connection);
}

std::span<const Cached_Bid_Order> db_bid_order_cache() {
    return bid_cache.records;
}
std::span<const Cached_Ask_Order> db_ask_order_cache() {
    return ask_cache.records;
}
void db_set_bid_order_cache(std::vector<Cached_Bid_Order> rows) {
    bid_cache.replace_all(std::move(rows));
}
void db_set_ask_order_cache(std::vector<Cached_Ask_Order> rows) {
    ask_cache.replace_all(std::move(rows));
}
void db_clear_order_caches() {
    bid_cache.clear();
    ask_cache.clear();
}
