#include "targets/server/database/db_id_watermarks.h"

#include <charconv>
#include <limits>
#include <string_view>

#include "engine/format.h"
#include "engine/log.h"
#include "game/economy/player_contracts.h"
#include "game/exchange/order_ids.h"
#include "game/production/stockpile.h"
#include "game/simulation/id_counters.h"
#include "targets/server/database/db_connection.h"
#include "targets/server/database/db_statement.h"

namespace {

// Generated blocks and entities carry bit 62 and never come from a counter; craft-order ids are
// inside the workshops' stored data, and a malformed one is passed over rather than failing the
// whole read.
constexpr const char* watermarks_sql =
    "SELECT\n"
    "    COALESCE((SELECT MAX(id) FROM users), 0)::text AS player_max,\n"
    "    COALESCE((SELECT MAX(id) FROM subscriptions), 0)::text AS subscription_max,\n"
    "    COALESCE((SELECT MAX(id) FROM ask_orders), 0)::text AS ask_max,\n"
    "    COALESCE((SELECT MAX(id) FROM bid_orders), 0)::text AS bid_max,\n"
    "    COALESCE((SELECT MAX(id) FROM transactions), 0)::text AS transaction_max,\n"
    "    COALESCE((SELECT MAX(id) FROM player_contracts), 0)::text AS player_contract_max,\n"
    "    COALESCE((SELECT MAX(id) FROM blocks WHERE (id & 4611686018427387904) = 0), 0)::text AS block_max,\n"
    "    COALESCE((SELECT MAX(id) FROM entities WHERE (id & 4611686018427387904) = 0), 0)::text AS entity_max,\n"
    "    COALESCE((SELECT MAX(id) FROM item_stacks), 0)::text AS item_stack_max,\n"
    "    COALESCE((SELECT MAX(id) FROM tasks), 0)::text AS task_max,\n"
    "    COALESCE((SELECT MAX(id) FROM stockpiles), 0)::text AS stockpile_max,\n"
    "    COALESCE((SELECT MAX((o.value->>'id')::bigint) FROM blocks b\n"
    "        CROSS JOIN LATERAL jsonb_array_elements(CASE WHEN jsonb_typeof(b.data->'orders') = 'array'\n"
    "            THEN b.data->'orders' ELSE '[]'::jsonb END) AS o\n"
    "        WHERE b.block_type IN (SELECT id FROM block_types WHERE name = 'Workshop')\n"
    "            AND o.value->>'id' ~ '^[0-9]{1,18}$'), 0)::text AS craft_order_max\n";

void set_counter(std::atomic<s64>& counter, s64 next) {
    counter.store(next, std::memory_order_relaxed);
}
// Chunk loads and the task load may have raised these already; a watermark never lowers them.
void raise_counter(std::atomic<s64>& counter, s64 next) {
    raise_id_counter_past(counter, static_cast<u64>(next - 1));
}

struct Watermark {
    const char* column;
    std::string_view refusal;
    void (*apply)(IdCounters& ids, s64 next);
};

constexpr Watermark watermarks[] = {
    {"player_max", "invalid player id watermark",
     [](IdCounters& ids, s64 next) { set_counter(ids.next_player_id, next); }},
    {"subscription_max", "invalid subscription id watermark",
     [](IdCounters& ids, s64 next) { set_counter(ids.next_subscription_id, next); }},
    {"ask_max", "invalid ask-order id watermark",
     [](IdCounters&, s64 next) { remember_ask_order_id(ask_order_id{static_cast<u64>(next - 1)}); }},
    {"bid_max", "invalid bid-order id watermark",
     [](IdCounters&, s64 next) { remember_bid_order_id(bid_order_id{static_cast<u64>(next - 1)}); }},
    {"transaction_max", "invalid transaction id watermark",
     [](IdCounters&, s64 next) { remember_transaction_id(transaction_id{static_cast<u64>(next - 1)}); }},
    {"player_contract_max", "invalid player-contract id watermark",
     [](IdCounters&, s64 next) { raise_player_contract_id_past(player_contract_id{static_cast<u64>(next - 1)}); }},
    {"block_max", "invalid block id watermark",
     [](IdCounters& ids, s64 next) { raise_counter(ids.next_block_id, next); }},
    {"entity_max", "invalid entity id watermark",
     [](IdCounters& ids, s64 next) { raise_counter(ids.next_entity_id, next); }},
    {"item_stack_max", "invalid item-stack id watermark",
     [](IdCounters& ids, s64 next) { raise_counter(ids.next_item_stack_id, next); }},
    {"task_max", "invalid task id watermark", [](IdCounters& ids, s64 next) { raise_counter(ids.next_task_id, next); }},
    {"stockpile_max", "invalid stockpile id watermark",
     [](IdCounters&, s64 next) { note_loaded_stockpile_id(stockpile_id{static_cast<u64>(next - 1)}); }},
    {"craft_order_max", "invalid craft-order id watermark",
     [](IdCounters& ids, s64 next) { raise_counter(ids.next_craft_order_id, next); }},
};

}  // namespace

std::optional<s64> parse_next(const PGresult* result, const char* column) {
    std::optional<s32> index = db_column(result, column);
    if (!index || PQntuples(result) < 1) return std::nullopt;
    std::string_view text = db_text_value(result, 0, *index);
    s64 value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    if (value < 0 || value == std::numeric_limits<s64>::max()) return std::nullopt;
    return value + 1;
}

Db_Status db_initialize_application_ids(Db_Connection& connection, IdCounters& ids) {
    Db_Result result = db_exec(connection, watermarks_sql);
    Db_Status status = db_result_ok(result.get(), PGRES_TUPLES_OK, "read", "id_watermarks");
    if (!status.ok) return status;
    if (PQntuples(result.get()) != 1) return Db_Status::failure("read.id_watermarks expected exactly one row");

    s64 next[std::size(watermarks)] = {};
    for (std::size_t i = 0; i < std::size(watermarks); ++i) {
        std::optional<s64> parsed = parse_next(result.get(), watermarks[i].column);
        if (!parsed) return Db_Status::failure(std::string(watermarks[i].refusal));
        watermarks[i].apply(ids, *parsed);
        next[i] = *parsed;
    }
    log_info(DATABASE,
             "db application IDs initialized next_player=% next_subscription=% next_ask=% next_bid=% "
             "next_transaction=% next_contract=%",
             next[0], next[1], next[2], next[3], next[4], next[5]);
    return Db_Status::success();
}
