#include "targets/server/database/db_economy_load.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/format.h"
#include "engine/log.h"
#include "game/economy/economic_production_recording.h"
#include "game/economy/economy_config.h"
#include "game/economy/economy_daily_close.h"
#include "game/economy/economy_daily_record.h"
#include "game/economy/economy_event_acceptance.h"
#include "game/economy/economy_prices.h"
#include "game/economy/economy_projections.h"
#include "game/economy/economy_runtime.h"
#include "game/economy/economy_snapshot.h"
#include "game/simulation/world_clock.h"
#include "targets/server/database/db_connection.h"
#include "targets/server/database/db_order_rows.h"
#include "targets/server/database/db_params.h"
#include "targets/server/database/db_statement.h"
#include "targets/server/database/db_transaction_rows.h"
#include "targets/server/database/db_type_registry.h"

namespace {

constexpr std::size_t economy_item_count = economy_item_order.size();

constexpr const char* read_state_sql =
    "SELECT accounting_epoch, open_day, first_day, first_day_partial FROM economy_state WHERE id = 1";
constexpr const char* read_basis_sql = "SELECT item_type, price FROM economy_base_prices ORDER BY item_type";
constexpr const char* read_max_event_sql = "SELECT COALESCE(MAX(id), 0) AS max_id FROM economic_production_events";
// What a running server keeps of the closed days (economy_past.h) is read, and no more: the days from
// `oldest kept` on, and before them each kind's newest final price and each player's newest closing
// wealth. The item kinds and the accounts the rows refer to list whose newest is looked for, each
// one probe of the (kind or player, day) index, so that the reads cost what is kept however many
// days the database holds.
std::string read_prices_sql(s64 oldest_kept) {
    return format(
        "SELECT game_day, item_type, price, source, eligible_volume, quote_depth, confidence FROM daily_item_prices "
        "WHERE game_day >= %\n"
        "UNION ALL\n"
        "SELECT p.game_day, p.item_type, p.price, p.source, p.eligible_volume, p.quote_depth, p.confidence\n"
        "FROM item_types k CROSS JOIN LATERAL (SELECT * FROM daily_item_prices p WHERE p.item_type = k.id\n"
        "  ORDER BY p.game_day DESC LIMIT 1) p WHERE p.game_day < %\n"
        "ORDER BY game_day, item_type",
        oldest_kept, oldest_kept);
}
std::string read_days_sql(s64 oldest_kept) {
    return format(
        "SELECT game_day, nominal_output, nominal_inputs, nominal_value_added, real_output, real_inputs, "
        "real_value_added, event_count, gdp_valid, partial, world_wealth, gold_supply, wealth_valid FROM "
        "daily_economy WHERE game_day >= % ORDER BY game_day",
        oldest_kept);
}
// The item lines are asked for each kept closing wealth by its key: a join the planner were free to
// choose could read every line of every day to match the few kept (OFFSET 0 keeps the subquery from
// being merged into one).
std::string read_wealth_sql(s64 oldest_kept) {
    return format(
        "WITH kept AS (\n"
        "  SELECT * FROM daily_player_wealth WHERE game_day >= %\n"
        "  UNION ALL\n"
        "  SELECT n.* FROM users u CROSS JOIN LATERAL (SELECT * FROM daily_player_wealth w\n"
        "    WHERE w.player_id = u.id ORDER BY w.game_day DESC LIMIT 1) n\n"
        "  WHERE n.game_day < %)\n"
        "SELECT k.game_day, k.player_id, k.gold, k.non_gold_value, k.total, k.valid,\n"
        "       i.item_type, i.quantity, i.unit_price, i.value, i.price_source\n"
        "FROM kept k LEFT JOIN LATERAL (SELECT * FROM daily_player_wealth_items i\n"
        "  WHERE i.game_day = k.game_day AND i.player_id = k.player_id OFFSET 0) i ON true\n"
        "ORDER BY k.game_day, k.player_id, i.item_type\n",
        oldest_kept, oldest_kept);
}
constexpr const char* read_holdings_sql = "SELECT id, owner_id, item_type, count, state FROM item_stacks ORDER BY id";

// The state every later step starts from: the stored row, or the defaults it was created with.
struct Economy_Start {
    f64 epoch = 0;
    s64 open_day = 0;
    s64 first_day = 0;
    bool first_day_partial = false;
};

std::optional<f64> float_cell(const PGresult* result, s32 row, const char* name) {
    std::optional<s32> column = db_column(result, name);
    if (!column || db_is_null(result, row, *column)) return std::nullopt;
    std::string_view text = db_text_value(result, row, *column);
    f64 value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

s64 s64_or_zero(const PGresult* result, s32 row, const char* column) {
    return db_economy_s64(result, row, column).value;
}

// An enumeration value of one byte; none for a value that does not fit.
std::optional<u8> byte_cell(const PGresult* result, s32 row, const char* column) {
    Db_Economy_S64 read = db_economy_s64(result, row, column);
    if (!read.ok || read.value < 0 || read.value > 0xFF) return std::nullopt;
    return static_cast<u8>(read.value);
}

bool run_insert(Db_Connection& connection, const std::string& statement, std::string_view table) {
    Db_Result result = db_exec(connection, statement.c_str());
    return db_result_ok(result.get(), PGRES_COMMAND_OK, "insert", table).ok;
}

Economy_Start defaults_from_clock() {
    const f64 seconds = server_world_clock_time();
    const s64 day = world_clock_day_number(seconds);
    return {seconds, day, day, static_cast<f64>(day - 1) * world_clock_day_seconds < seconds};
}

constexpr f64 nan_seconds = std::numeric_limits<f64>::quiet_NaN();

// A stored state the economy cannot go on from stops the start: an epoch that is no number takes no
// event of any day, and an open day far from the clock's day has the economy close days without end
// or refuse every event until the clock comes to it.
bool state_can_go_on(const Economy_Start& start) {
    if (!std::isfinite(start.epoch)) {
        log_error(DATABASE, "read.economy_state: row 1 accounting_epoch=% is no time; the start cannot go on.",
                  start.epoch);
        return false;
    }
    if (!economy_open_day_fits_clock(start.open_day, server_world_clock_time())) {
        log_error(DATABASE,
                  "read.economy_state: row 1 open_day=% cannot go on from the clock's day %; the start cannot go on.",
                  start.open_day, world_clock_day_number(server_world_clock_time()));
        return false;
    }
    return true;
}

std::optional<Economy_Start> read_or_create_state(Db_Connection& connection) {
    Db_Result result = db_economy_query(connection, read_state_sql, "economy_state");
    if (!result) return std::nullopt;
    if (PQntuples(result.get()) == 1) {
        // An epoch cell that does not read as a float is no time either.
        const Economy_Start stored{float_cell(result.get(), 0, "accounting_epoch").value_or(nan_seconds),
                                   s64_or_zero(result.get(), 0, "open_day"), s64_or_zero(result.get(), 0, "first_day"),
                                   db_economy_bool(result.get(), 0, "first_day_partial")};
        if (!state_can_go_on(stored)) return std::nullopt;
        return stored;
    }
    Economy_Start start = defaults_from_clock();
    std::string insert = format(
        "INSERT INTO economy_state(id, accounting_epoch, open_day, config_version, first_day, first_day_partial) "
        "VALUES (1, %, %, %, %, %)",
        db_float_text(start.epoch), start.open_day, economy_config_version(), start.first_day,
        start.first_day_partial ? "true" : "false");
    if (!run_insert(connection, insert, "economy_state")) return std::nullopt;
    return start;
}

// The first stored base price of a kind stays in force: a later configuration only adds kinds.
bool freeze_base_prices(Db_Connection& connection) {
    if (economy_live_configs().empty()) init_economy_config();
    for (const EconomyItemConfig& config : economy_live_configs()) {
        std::string insert =
            format("INSERT INTO economy_base_prices(item_type, price) VALUES (%, %) ON CONFLICT (item_type) DO NOTHING",
                   db_item_type_id(config.item_type), config.base_price);
        if (!run_insert(connection, insert, "economy_base_prices")) return false;
    }
    return true;
}

std::optional<std::vector<EconomyItemConfig>> read_frozen_basis(Db_Connection& connection) {
    Db_Result result = db_economy_query(connection, read_basis_sql, "economy_base_prices");
    if (!result) return std::nullopt;
    std::vector<EconomyItemConfig> basis;
    for (s32 row = 0; row < PQntuples(result.get()); ++row) {
        Db_Economy_S64 item = db_economy_s64(result.get(), row, "item_type");
        Db_Economy_S64 price = db_economy_s64(result.get(), row, "price");
        ITEM_TYPE kind = item.ok ? db_item_type_from_id(item.value) : ITEM_TYPE::NONE;
        if (!price.ok || kind == ITEM_TYPE::NONE) return std::nullopt;
        std::optional<EconomyItemConfig> config = economy_item_config(kind);
        basis.push_back(
            {kind, price.value, config ? config->minimum_daily_volume : 0, config ? config->minimum_quote_depth : 0});
    }
    if (basis.size() != economy_item_count) {
        log_error(DATABASE, "Frozen economic price basis is incomplete: rows=% expected=%", basis.size(),
                  economy_item_count);
        return std::nullopt;
    }
    return basis;
}

bool remember_largest_event_id(Db_Connection& connection) {
    Db_Result result = db_economy_query(connection, read_max_event_sql, "economic_production_events");
    if (!result || PQntuples(result.get()) < 1) return false;
    Db_Economy_S64 largest = db_economy_s64(result.get(), 0, "max_id");
    if (!largest.ok || largest.value < 0) return false;
    economy_remember_event_id(economic_event_id{static_cast<u64>(largest.value)});
    return true;
}

std::optional<EconomicItemPrice> price_from_row(const PGresult* result, s32 row) {
    Db_Economy_S64 day = db_economy_s64(result, row, "game_day");
    Db_Economy_S64 item = db_economy_s64(result, row, "item_type");
    Db_Economy_S64 price = db_economy_s64(result, row, "price");
    Db_Economy_S64 volume = db_economy_s64(result, row, "eligible_volume");
    Db_Economy_S64 depth = db_economy_s64(result, row, "quote_depth");
    std::optional<u8> source = byte_cell(result, row, "source");
    std::optional<u8> confidence = byte_cell(result, row, "confidence");
    if (!day.ok || !item.ok || !price.ok || !volume.ok || !depth.ok || !source || !confidence) return std::nullopt;
    return EconomicItemPrice{db_item_type_from_id(item.value),
                             price.value,
                             static_cast<ECONOMIC_PRICE_SOURCE>(*source),
                             volume.value,
                             depth.value,
                             static_cast<ECONOMIC_CONFIDENCE>(*confidence),
                             day.value,
                             ECONOMIC_PRICE_STATUS::FINAL};
}

bool load_final_prices(Db_Connection& connection, s64 oldest_kept) {
    const std::string query = read_prices_sql(oldest_kept);
    Db_Result result = db_economy_query(connection, query.c_str(), "daily_item_prices");
    if (!result) return false;
    for (s32 row = 0; row < PQntuples(result.get()); ++row) {
        std::optional<EconomicItemPrice> price = price_from_row(result.get(), row);
        if (!price) continue;
        // Kinds the registry does not know would all become NONE, and two of them on one day would
        // look like a changed final price: such a row is left where it is.
        if (price->item_type == ITEM_TYPE::NONE) {
            log_warning(DATABASE, "read.daily_item_prices: day % names an unknown item kind; skipping.",
                        price->game_day);
            continue;
        }
        economy_store_final_price(*price);
    }
    return true;
}

EconomyDailyRecord day_from_row(const PGresult* result, s32 row) {
    EconomyDailyRecord record;
    EconomicGDP& gdp = record.gdp;
    gdp.game_day = s64_or_zero(result, row, "game_day");
    gdp.nominal_output = s64_or_zero(result, row, "nominal_output");
    gdp.nominal_inputs = s64_or_zero(result, row, "nominal_inputs");
    gdp.nominal_value_added = s64_or_zero(result, row, "nominal_value_added");
    gdp.real_output = s64_or_zero(result, row, "real_output");
    gdp.real_inputs = s64_or_zero(result, row, "real_inputs");
    gdp.real_value_added = s64_or_zero(result, row, "real_value_added");
    gdp.event_count = s64_or_zero(result, row, "event_count");
    gdp.valid = db_economy_bool(result, row, "gdp_valid");
    gdp.partial = db_economy_bool(result, row, "partial");
    gdp.status = ECONOMIC_PRICE_STATUS::FINAL;
    record.world_wealth = s64_or_zero(result, row, "world_wealth");
    record.gold_supply = s64_or_zero(result, row, "gold_supply");
    record.world_wealth_valid = db_economy_bool(result, row, "wealth_valid");
    return record;
}

bool load_day_records(Db_Connection& connection, s64 oldest_kept) {
    const std::string query = read_days_sql(oldest_kept);
    Db_Result result = db_economy_query(connection, query.c_str(), "daily_economy");
    if (!result) return false;
    for (s32 row = 0; row < PQntuples(result.get()); ++row) economy_store_daily_record(day_from_row(result.get(), row));
    return true;
}

EconomicWealthSnapshot wealth_from_row(const PGresult* result, s32 row) {
    EconomicWealthSnapshot wealth;
    wealth.owner_id = player_id{static_cast<u64>(s64_or_zero(result, row, "player_id"))};
    wealth.game_day = s64_or_zero(result, row, "game_day");
    wealth.gold = s64_or_zero(result, row, "gold");
    wealth.non_gold_value = s64_or_zero(result, row, "non_gold_value");
    wealth.total = s64_or_zero(result, row, "total");
    wealth.valid = db_economy_bool(result, row, "valid");
    wealth.status = ECONOMIC_PRICE_STATUS::FINAL;
    return wealth;
}

EconomicWealthLine wealth_line_from_row(const PGresult* result, s32 row) {
    return {db_item_type_from_id(s64_or_zero(result, row, "item_type")), s64_or_zero(result, row, "quantity"),
            s64_or_zero(result, row, "unit_price"), s64_or_zero(result, row, "value"),
            static_cast<ECONOMIC_PRICE_SOURCE>(byte_cell(result, row, "price_source").value_or(0))};
}

// Rows come ordered by day and player; each run of one (day, player) is one snapshot.
bool load_player_wealth(Db_Connection& connection, s64 oldest_kept) {
    const std::string query = read_wealth_sql(oldest_kept);
    Db_Result result = db_economy_query(connection, query.c_str(), "daily_player_wealth");
    if (!result) return false;
    std::optional<EconomicWealthSnapshot> open;
    const std::optional<s32> item_column = db_column(result.get(), "item_type");
    for (s32 row = 0; row < PQntuples(result.get()); ++row) {
        const s64 day = s64_or_zero(result.get(), row, "game_day");
        const player_id owner{static_cast<u64>(s64_or_zero(result.get(), row, "player_id"))};
        if (open && (open->game_day != day || open->owner_id != owner)) {
            economy_store_daily_player_wealth(open->game_day, *open);
            open.reset();
        }
        if (!open) open = wealth_from_row(result.get(), row);
        if (item_column && !db_is_null(result.get(), row, *item_column)) {
            open->lines.push_back(wealth_line_from_row(result.get(), row));
        }
    }
    if (open) economy_store_daily_player_wealth(open->game_day, *open);
    return true;
}

bool load_holdings(Db_Connection& connection) {
    Db_Result result = db_economy_query(connection, read_holdings_sql, "item_stacks");
    if (!result) return false;
    for (s32 row = 0; row < PQntuples(result.get()); ++row) {
        std::optional<u8> state = byte_cell(result.get(), row, "state");
        if (!state) continue;  // no stack the server writes has such a state
        economy_seed_holding({item_id{static_cast<u64>(s64_or_zero(result.get(), row, "id"))},
                              player_id{static_cast<u64>(s64_or_zero(result.get(), row, "owner_id"))},
                              db_item_type_from_id(s64_or_zero(result.get(), row, "item_type")),
                              s64_or_zero(result.get(), row, "count"), static_cast<ITEM_STATE>(*state)});
    }
    return true;
}

EconomicProductionEvent event_from_row(const PGresult* result, s32 row) {
    EconomicProductionEvent event;
    event.id = economic_event_id{static_cast<u64>(s64_or_zero(result, row, "id"))};
    event.producer_id = player_id{static_cast<u64>(s64_or_zero(result, row, "producer_id"))};
    event.game_created = float_cell(result, row, "game_created").value_or(-1.0);
    event.location = {s64_or_zero(result, row, "location_x"), s64_or_zero(result, row, "location_y")};
    event.kind = static_cast<ECONOMIC_PRODUCTION_KIND>(byte_cell(result, row, "kind").value_or(0));
    event.source_id = static_cast<u64>(s64_or_zero(result, row, "source_id"));
    return event;
}

// Events of closed days and from before the epoch stay out; so does an event without lines.
bool load_open_day_events(Db_Connection& connection, s64 open_day, f64 epoch) {
    std::string query = format(
        "SELECT e.id, e.producer_id, e.game_created, e.location_x, e.location_y, e.kind, e.source_id, l.line_index, "
        "l.direction, l.item_type, l.quantity FROM economic_production_events e JOIN economic_production_lines l ON "
        "l.event_id = e.id WHERE e.game_day = % AND e.game_created >= % ORDER BY e.id, l.line_index",
        open_day, db_float_text(epoch));
    Db_Result result = db_economy_query(connection, query.c_str(), "economic_production_events");
    if (!result) return false;
    std::optional<EconomicProductionEvent> open;
    for (s32 row = 0; row < PQntuples(result.get()); ++row) {
        const u64 id = static_cast<u64>(s64_or_zero(result.get(), row, "id"));
        if (open && open->id.value != id) {
            economy_accept_production_event(*open, false);
            open.reset();
        }
        if (!open) open = event_from_row(result.get(), row);
        std::optional<u8> direction = byte_cell(result.get(), row, "direction");
        if (!direction) continue;
        economy_event_add_line(&*open, db_item_type_from_id(s64_or_zero(result.get(), row, "item_type")),
                               s64_or_zero(result.get(), row, "quantity"),
                               static_cast<ECONOMIC_FLOW_DIRECTION>(*direction));
    }
    if (open) economy_accept_production_event(*open, false);
    return true;
}

// The quotes of every resting order, and the stored fills of the open day and after: a closed day's
// fills are read by nothing once it is priced, so only those of days that may still close are read,
// from a second before the open day so that the day of a time on its edge is the projection's to
// tell.
bool project_stored_market(Db_Connection& connection, s64 open_day) {
    for (const Cached_Bid_Order& cached : db_bid_order_cache()) {
        const Order& order = cached.order;
        economy_project_quote({cached.exchange_id, cached.order.id.value, order.owner_id, order.item_type, order.price,
                               order.volume, true});
    }
    for (const Cached_Ask_Order& cached : db_ask_order_cache()) {
        const Order& order = cached.order;
        economy_project_quote({cached.exchange_id, cached.order.id.value, order.owner_id, order.item_type, order.price,
                               order.volume, false});
    }
    const f64 open_day_start = static_cast<f64>(open_day - 1) * world_clock_day_seconds;
    Db_Transaction_Cache_Rows fills = db_read_transactions_since(connection, open_day_start - 1.0);
    if (!fills.status.ok) return false;
    for (const Cached_Transaction& fill : fills.rows) economy_project_transaction(fill.exchange_id, fill.transaction);
    return true;
}

// Everything after the economy is initialised: the stored days still kept, the copies and the open
// day.
bool load_history(Db_Connection& connection, const Economy_Start& start) {
    const s64 open_day = economy_runtime().open_day;
    // A snapshot of the open day shows the closed days from open_day - 1 back this far.
    const s64 oldest_kept = open_day - economy_snapshot_history_days;
    if (!remember_largest_event_id(connection)) return false;
    if (!load_final_prices(connection, oldest_kept) || !load_day_records(connection, oldest_kept)) return false;
    if (!load_player_wealth(connection, oldest_kept) || !load_holdings(connection)) return false;
    if (!load_open_day_events(connection, open_day, start.epoch)) return false;
    return project_stored_market(connection, open_day);
}

}  // namespace

Db_Result db_economy_query(Db_Connection& connection, const char* statement, std::string_view table) {
    Db_Params none;
    Db_Result result = db_exec_params(connection, statement, none, db_text_results);
    if (!db_result_ok(result.get(), PGRES_TUPLES_OK, "read", table).ok) return nullptr;
    return result;
}

Db_Economy_S64 db_economy_s64(const PGresult* result, s32 row, const char* column) {
    std::optional<s32> found = db_column(result, column);
    if (!found || db_is_null(result, row, *found)) return {};
    std::string_view text = db_text_value(result, row, *found);
    s64 value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return {};
    return {value, true};
}

bool db_economy_bool(const PGresult* result, s32 row, const char* column) {
    std::optional<s32> found = db_column(result, column);
    if (!found || db_is_null(result, row, *found)) return false;
    std::string_view text = db_text_value(result, row, *found);
    return text == "t" || text == "true" || text == "1";
}

bool db_load_economy_state(Db_Connection& connection) {
    economy_reset_runtime(true);
    std::optional<Economy_Start> start = read_or_create_state(connection);
    if (!start || !freeze_base_prices(connection)) return false;
    std::optional<std::vector<EconomyItemConfig>> basis = read_frozen_basis(connection);
    if (!basis) return false;
    economy_initialize_runtime(start->epoch, start->open_day, *basis, start->first_day, start->first_day_partial);
    if (!load_history(connection, *start)) return false;
    const EconomyRuntime& economy = economy_runtime();
    log_info(DATABASE,
             "Economy restored epoch=% open_day=% frozen_prices=% holdings=% fills=% events=% days=% final_prices=% "
             "closing_wealths=%",
             start->epoch, economy.open_day, basis->size(), economy.holdings.size(), economy.trades.size(),
             economy.accepted_events.size(), economy.daily_records.size(), economy.final_prices.size(),
             economy.daily_player_wealth.size());
    return true;
}
