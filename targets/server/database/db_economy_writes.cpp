#include "targets/server/database/db_economy_writes.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/format.h"
#include "game/economy/economic_production_event.h"
#include "game/economy/economy_config.h"
#include "game/economy/economy_daily_record.h"
#include "game/economy/economy_runtime.h"
#include "game/simulation/world_clock.h"
#include "targets/server/database/db_connection.h"
#include "targets/server/database/db_frame_flush.h"
#include "targets/server/database/db_params.h"
#include "targets/server/database/db_statement.h"
#include "targets/server/database/db_type_registry.h"

namespace {

constexpr std::size_t final_prices_per_day = economy_item_order.size();

constexpr const char* open_day_sql = "UPDATE economy_state SET open_day = $1 WHERE id = 1";

s64 as_int(bool value) {
    return value ? 1 : 0;
}

// The statements here carry no parameters: every value is a number formatted by the server.
Db_Status send_text(Db_Connection& connection, const std::string& statement, std::string_view table, u64 row_id) {
    db_require_frame_flush(connection, "upsert", table);
    return db_send_or_exec_params(connection, statement.c_str(), 0, nullptr, nullptr, nullptr, nullptr, "upsert", table,
                                  row_id);
}

std::string production_event_sql(const EconomicProductionEvent& event) {
    const s64 game_day = event.game_created < 0 ? 0 : world_clock_day_number(event.game_created);
    std::string sql = format(
        "WITH saved_event AS (\n"
        "    INSERT INTO economic_production_events\n"
        "        (id,producer_id,game_created,game_day,location_x,location_y,kind,source_id)\n"
        "    VALUES (%,%,%,%,%,%,%,%)\n"
        "    ON CONFLICT (id) DO UPDATE SET id = EXCLUDED.id\n"
        "    RETURNING id\n"
        ")\n"
        "INSERT INTO economic_production_lines\n"
        "    (event_id,line_index,direction,item_type,quantity)\n",
        event.id, event.producer_id, db_float_text(event.game_created), game_day, event.location.x, event.location.y,
        to_underlying(event.kind), event.source_id);
    sql +=
        " SELECT saved_event.id,rows.line_index,rows.direction,rows.item_type,rows.quantity FROM saved_event "
        "CROSS JOIN (VALUES ";
    for (s32 i = 0; i < event.line_count; ++i) {
        const EconomicProductionLine& line = event.lines[static_cast<std::size_t>(i)];
        if (i > 0) sql += ',';
        sql += format("(%,%,%,%)", i, to_underlying(line.direction), db_item_type_id(line.item_type), line.quantity);
    }
    sql += ") AS rows(line_index,direction,item_type,quantity) ON CONFLICT (event_id,line_index) DO NOTHING";
    return sql;
}

// What one closed day consists of, as the economy holds it.
struct Closed_Day {
    s64 day = 0;
    const EconomyDailyRecord* record = nullptr;
    std::vector<const EconomicItemPrice*> prices;
    std::vector<const EconomyDailyPlayerWealth*> wealth;
    std::size_t wealth_lines = 0;
};

Closed_Day gather_closed_day(s64 day) {
    const EconomyRuntime& economy = economy_runtime();
    Closed_Day closed;
    closed.day = day;
    closed.record = economy_find_daily_record(day);
    for (const EconomicItemPrice& price : economy.final_prices) {
        if (price.game_day == day) closed.prices.push_back(&price);
    }
    for (const EconomyDailyPlayerWealth& wealth : economy.daily_player_wealth) {
        if (wealth.game_day != day) continue;
        closed.wealth.push_back(&wealth);
        closed.wealth_lines += wealth.wealth.lines.size();
    }
    return closed;
}

void append_prices(std::string& sql, const Closed_Day& closed) {
    sql +=
        "WITH saved_prices AS (INSERT INTO daily_item_prices(game_day,item_type,price,source,eligible_volume,"
        "quote_depth,confidence) VALUES ";
    for (std::size_t i = 0; i < closed.prices.size(); ++i) {
        const EconomicItemPrice& price = *closed.prices[i];
        if (i > 0) sql += ',';
        sql += format("(%,%,%,%,%,%,%)", closed.day, db_item_type_id(price.item_type), price.price,
                      to_underlying(price.source), price.eligible_volume, price.quote_depth,
                      to_underlying(price.confidence));
    }
}

void append_day(std::string& sql, const Closed_Day& closed) {
    const EconomyDailyRecord& record = *closed.record;
    const EconomicGDP& gdp = record.gdp;
    sql += format(
        " ON CONFLICT (game_day,item_type) DO NOTHING RETURNING game_day\n"
        "), saved_day AS (\n"
        "    INSERT INTO daily_economy\n"
        "        (game_day,nominal_output,nominal_inputs,nominal_value_added,\n"
        "         real_output,real_inputs,real_value_added,event_count,gdp_valid,partial,\n"
        "         world_wealth,gold_supply,wealth_valid)\n"
        "    VALUES (%,%,%,%,%,%,%,%,(% <> 0),(% <> 0),%,%,(% <> 0))\n"
        "    ON CONFLICT (game_day) DO UPDATE SET game_day = EXCLUDED.game_day\n"
        "    RETURNING game_day\n"
        ")\n",
        closed.day, gdp.nominal_output, gdp.nominal_inputs, gdp.nominal_value_added, gdp.real_output, gdp.real_inputs,
        gdp.real_value_added, gdp.event_count, as_int(gdp.valid), as_int(gdp.partial), record.world_wealth,
        record.gold_supply, as_int(record.world_wealth_valid));
}

void append_wealth(std::string& sql, const Closed_Day& closed) {
    if (closed.wealth.empty()) return;
    sql += ", wealth_rows(game_day,player_id,gold,non_gold_value,total,valid) AS (VALUES ";
    for (std::size_t i = 0; i < closed.wealth.size(); ++i) {
        const EconomicWealthSnapshot& wealth = closed.wealth[i]->wealth;
        if (i > 0) sql += ',';
        sql += format("(%,%,%,%,%,(% <> 0))", closed.day, wealth.owner_id, wealth.gold, wealth.non_gold_value,
                      wealth.total, as_int(wealth.valid));
    }
    sql +=
        "), saved_wealth AS (\n"
        "    INSERT INTO daily_player_wealth\n"
        "        (game_day,player_id,gold,non_gold_value,total,valid)\n"
        "    SELECT w.game_day,w.player_id,w.gold,w.non_gold_value,w.total,w.valid\n"
        "    FROM wealth_rows w JOIN saved_day d ON d.game_day = w.game_day\n"
        "    ON CONFLICT (game_day,player_id) DO UPDATE SET game_day = EXCLUDED.game_day\n"
        "    RETURNING game_day,player_id\n"
        ")\n";
}

void append_wealth_items(std::string& sql, const Closed_Day& closed) {
    if (closed.wealth_lines == 0) return;
    sql += ", wealth_item_rows(game_day,player_id,item_type,quantity,unit_price,value,price_source) AS (VALUES ";
    bool first = true;
    for (const EconomyDailyPlayerWealth* record : closed.wealth) {
        for (const EconomicWealthLine& line : record->wealth.lines) {
            if (!first) sql += ',';
            first = false;
            sql += format("(%,%,%,%,%,%,%)", closed.day, record->wealth.owner_id, db_item_type_id(line.item_type),
                          line.quantity, line.unit_price, line.value, to_underlying(line.price_source));
        }
    }
    sql +=
        "), saved_wealth_items AS (\n"
        "    INSERT INTO daily_player_wealth_items\n"
        "        (game_day,player_id,item_type,quantity,unit_price,value,price_source)\n"
        "    SELECT i.game_day,i.player_id,i.item_type,i.quantity,i.unit_price,\n"
        "           i.value,i.price_source\n"
        "    FROM wealth_item_rows i\n"
        "    JOIN saved_wealth w ON w.game_day = i.game_day AND w.player_id = i.player_id\n"
        "    ON CONFLICT (game_day,player_id,item_type) DO NOTHING\n"
        "    RETURNING game_day\n"
        ")\n";
}

// The clock goes with the day, never earlier than the next day's start and never backwards: a
// restart after the close resumes after it, so no event can fall into the closed day.
void append_clock(std::string& sql, const Closed_Day& closed) {
    const f64 next_day_start = static_cast<f64>(closed.day) * world_clock_day_seconds;
    const f64 seconds = std::max(server_world_clock_time(), next_day_start);
    sql += format(
        ", saved_clock AS (\n"
        "    INSERT INTO world_clock (id, elapsed_game_seconds) VALUES (1, %)\n"
        "    ON CONFLICT (id) DO UPDATE SET elapsed_game_seconds =\n"
        "        GREATEST(world_clock.elapsed_game_seconds, EXCLUDED.elapsed_game_seconds)\n"
        "    RETURNING id\n"
        ")\n",
        db_float_text(seconds));
}

std::string closed_day_sql(const Closed_Day& closed, s64 next_open_day) {
    std::string sql;
    sql.reserve(2048 + 64 * (closed.wealth.size() + closed.wealth_lines));
    append_prices(sql, closed);
    append_day(sql, closed);
    append_wealth(sql, closed);
    append_wealth_items(sql, closed);
    append_clock(sql, closed);
    sql += format(
        " UPDATE economy_state SET open_day = GREATEST(open_day, %) WHERE id = 1 AND EXISTS (SELECT 1 FROM saved_day)",
        next_open_day);
    return sql;
}

}  // namespace

Db_Status db_create_economic_production_event(Db_Connection& connection, const EconomicProductionEvent& event) {
    if (event.id.value == 0 || event.line_count < 1 ||
        event.line_count > static_cast<s32>(economic_production_line_limit) || !std::isfinite(event.game_created)) {
        return Db_Status::failure("invalid economic production event");
    }
    return send_text(connection, production_event_sql(event), "economic_production_events", event.id.value);
}

Db_Status db_create_final_economic_day_atomic(Db_Connection& connection, s64 day, s64 next_open_day) {
    if (day < 1 || next_open_day != day + 1) return Db_Status::failure("invalid economic day close");
    Closed_Day closed = gather_closed_day(day);
    if (closed.record == nullptr) return Db_Status::failure(format("missing finalized economic record for day %", day));
    if (closed.prices.size() != final_prices_per_day) {
        return Db_Status::failure(
            format("incomplete finalized price set for day %: %/%", day, closed.prices.size(), final_prices_per_day));
    }
    return send_text(connection, closed_day_sql(closed, next_open_day), "daily_economy", static_cast<u64>(day));
}

Db_Status db_update_economy_open_day(Db_Connection& connection, s64 open_day) {
    db_require_frame_flush(connection, "upsert", "economy_state");
    Db_Params params;
    params.add_s64(open_day);
    return db_send_or_exec_params(connection, open_day_sql, params, "upsert", "economy_state",
                                  static_cast<u64>(open_day));
}
