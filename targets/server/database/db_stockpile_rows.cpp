#include "targets/server/database/db_stockpile_rows.h"

#include <libpq-fe.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/format.h"
#include "engine/log.h"
#include "game/item/item_owner.h"
#include "game/item/item_slot_storage.h"
#include "game/production/stockpile.h"
#include "targets/server/database/db_connection.h"
#include "targets/server/database/db_pipeline.h"
#include "targets/server/database/db_query_log.h"
#include "targets/server/database/db_requeue.h"
#include "targets/server/database/db_result.h"
#include "targets/server/database/db_row_write.h"
#include "targets/server/database/db_statement.h"
#include "targets/server/database/persistence_port.h"

namespace {

constexpr const char* upsert_stockpile_sql =
    "INSERT INTO stockpiles(id, owner_id, start_x, start_y, end_x, end_y, \"current\", capacity) VALUES ($1, $2, $3, "
    "$4, $5, $6, $7, $8) ON CONFLICT (id) DO UPDATE SET owner_id = EXCLUDED.owner_id, start_x = EXCLUDED.start_x, "
    "start_y = EXCLUDED.start_y, end_x = EXCLUDED.end_x, end_y = EXCLUDED.end_y, \"current\" = EXCLUDED.\"current\", "
    "capacity = EXCLUDED.capacity";
constexpr const char* upsert_slot_sql =
    "INSERT INTO stockpile_slots(stockpile_id, x, y, item_id, state) VALUES ($1, $2, $3, $4, $5) ON CONFLICT "
    "(stockpile_id, x, y) DO UPDATE SET item_id = EXCLUDED.item_id, state = EXCLUDED.state";
constexpr const char* delete_slots_sql = "DELETE FROM stockpile_slots WHERE stockpile_id = $1";
constexpr const char* delete_stockpile_sql = "DELETE FROM stockpiles WHERE id = $1";
constexpr const char* read_stockpiles_sql =
    "SELECT id, owner_id, start_x, start_y, end_x, end_y, \"current\", capacity FROM stockpiles ORDER BY id";
constexpr const char* read_slots_sql =
    "SELECT stockpile_id, x, y, item_id, state FROM stockpile_slots ORDER BY stockpile_id, y, x";

// A stored area larger than this is damage, not a stockpile: its slots would not fit in memory.
constexpr s64 stockpile_load_max_tiles = s64{1} << 20;

bool deferred(const Db_Connection& connection) {
    return connection.pipeline_active && !connection.in_frame_flush();
}

bool slot_has_row(const ItemSlot& slot) {
    return slot.state != ITEM_SLOT_STATE::NONE;
}

Db_Status upsert_slot_now(Db_Connection& connection, stockpile_id stockpile, const ItemSlot& slot) {
    std::string summary = db_log_issue_wanted() ? format("stockpile_id=% pos=% item=% state=%", stockpile, slot.pos,
                                                         slot.stack_id, slot.state)
                                                : std::string{};
    f64 start = db_log_begin("upsert", "stockpile_slots", upsert_slot_sql, summary);
    Db_Params params;
    params.add_id(stockpile);
    params.add_s64(slot.pos.x);
    params.add_s64(slot.pos.y);
    params.add_id(slot.stack_id);
    params.add_s64(to_underlying(slot.state));
    return db_run_row_write(connection, {"upsert", "stockpile_slots", stockpile.value, upsert_slot_sql, 1, {}}, params,
                            start);
}

// The used slots, in slot order; the first failure ends the walk. Answers the rows written.
Db_Status upsert_used_slots(Db_Connection& connection, const Stockpile& stockpile, s32& written) {
    for (const ItemSlot& slot : stockpile.item_slots.slots) {
        if (!slot_has_row(slot)) continue;
        Db_Status status = db_upsert_stockpile_slot(connection, stockpile.id, slot);
        if (!status.ok) return status;
        written += 1;
    }
    return Db_Status::success();
}

Db_Status replace_slots_pipelined(Db_Connection& connection, const Stockpile& stockpile) {
    Db_Params params;
    params.add_id(stockpile.id);
    if (!db_async_send_params(connection, "delete", "stockpile_slots", stockpile.id.value, delete_slots_sql, params)) {
        return Db_Status::failure("could not queue stockpile slot replacement");
    }
    s32 written = 0;
    return upsert_used_slots(connection, stockpile, written);
}

Db_Status replace_slots_blocking(Db_Connection& connection, const Stockpile& stockpile, f64 start) {
    bool open = db_blocking_transaction_begin(connection, "replace", "stockpile_slots");
    Db_Params params;
    params.add_id(stockpile.id);
    Db_Result result = db_exec_params(connection, delete_slots_sql, params, db_text_results);
    Db_Status status = db_result_ok(result.get(), PGRES_COMMAND_OK, "replace", "stockpile_slots");
    s32 written = 0;
    if (status.ok) status = upsert_used_slots(connection, stockpile, written);
    status = db_blocking_transaction_end(connection, open, std::move(status), "replace", "stockpile_slots");
    if (status.ok) db_log_finish("replace", "stockpile_slots", start, written, "");
    return status;
}

// --- The load ---

std::optional<s64> cell(const PGresult* result, s32 row, const char* name) {
    std::optional<s32> column = db_column(result, name);
    return column ? db_binary_integer(result, row, *column) : std::nullopt;
}

std::optional<Stockpile> stockpile_from_row(const PGresult* result, s32 row) {
    std::optional<s64> id = cell(result, row, "id");
    std::optional<s64> owner = cell(result, row, "owner_id");
    std::optional<s64> start_x = cell(result, row, "start_x");
    std::optional<s64> start_y = cell(result, row, "start_y");
    std::optional<s64> end_x = cell(result, row, "end_x");
    std::optional<s64> end_y = cell(result, row, "end_y");
    std::optional<s64> current = cell(result, row, "current");
    std::optional<s64> capacity = cell(result, row, "capacity");
    if (!id || !start_x || !start_y || !end_x || !end_y || !current || !capacity || *id <= 0) return std::nullopt;
    if (owner && *owner < 0) return std::nullopt;
    Stockpile stockpile;
    stockpile.id = stockpile_id{static_cast<u64>(*id)};
    stockpile.owner_id = player_id{owner ? static_cast<u64>(*owner) : 0};  // NULL: the world owner
    stockpile.start = {*start_x, *start_y};
    stockpile.end = {*end_x, *end_y};
    stockpile.current = *current;
    stockpile.capacity = *capacity;
    // Widths and heights whose product could overflow are refused before it is taken.
    const s64 width = stockpile_width(&stockpile);
    const s64 height = stockpile_height(&stockpile);
    if (width > stockpile_load_max_tiles || height > stockpile_load_max_tiles ||
        width * height > stockpile_load_max_tiles) {
        return std::nullopt;
    }
    return stockpile;
}

void load_stockpile_rows(const PGresult* result, std::vector<stockpile_id>& loaded) {
    const s32 rows = PQntuples(result);
    for (s32 row = 0; row < rows; ++row) {
        // A row passed over stays in the table: its id is never given again, or the new stockpile
        // would overwrite the row and, at the next start, take in the stacks stored for it.
        std::optional<s64> stored_id = cell(result, row, "id");
        if (stored_id && *stored_id > 0) note_loaded_stockpile_id(stockpile_id{static_cast<u64>(*stored_id)});
        std::optional<Stockpile> read = stockpile_from_row(result, row);
        if (!read) {
            log_warning(DATABASE, "read.stockpiles: row % cannot be restored; skipping.", row);
            continue;
        }
        // The owner's holdings count tiles by capacity: one that is not the area's tile count would
        // lift the owner's tile bound (a negative one) or overflow the count (two large ones).
        const s64 area = stockpile_width(&*read) * stockpile_height(&*read);
        if (read->capacity != area || area <= 0) {
            log_warning(DATABASE,
                        "read.stockpiles: stockpile % capacity=% is not its area's tile count %; setting aside.",
                        read->id, read->capacity, area);
            continue;
        }
        Stockpile* stored = insert_loaded_stockpile(std::move(*read));
        init_stockpile_slots(stored);
        stockpile_persistence_mark_saved(stored);
        loaded.push_back(stored->id);
    }
}

struct Slot_Row {
    stockpile_id stockpile{};
    ItemSlot slot{};
};

std::optional<Slot_Row> slot_from_row(const PGresult* result, s32 row) {
    std::optional<s64> stockpile = cell(result, row, "stockpile_id");
    std::optional<s64> x = cell(result, row, "x");
    std::optional<s64> y = cell(result, row, "y");
    std::optional<s64> item = cell(result, row, "item_id");
    std::optional<s64> state = cell(result, row, "state");
    if (!stockpile || !x || !y || !item || !state || *stockpile <= 0 || *item < 0 || *state < 0 || *state > 0xFF) {
        return std::nullopt;
    }
    Slot_Row read;
    read.stockpile = stockpile_id{static_cast<u64>(*stockpile)};
    read.slot.owner = stockpile_item_owner(read.stockpile);
    read.slot.pos = {*x, *y};
    read.slot.stack_id = item_id{static_cast<u64>(*item)};
    read.slot.state = static_cast<ITEM_SLOT_STATE>(*state);
    read.slot.pool_index = -1;
    return read;
}

void load_slot_row(const PGresult* result, s32 row) {
    std::optional<Slot_Row> read = slot_from_row(result, row);
    if (!read) {
        log_warning(DATABASE, "read.stockpile_slots: row % cannot be restored; skipping.", row);
        return;
    }
    Stockpile* stockpile = get_stockpile(read->stockpile);
    if (stockpile == nullptr) {
        log_warning(DATABASE, "read.stockpile_slots: slot references missing stockpile id=%; skipping.",
                    read->stockpile);
        return;
    }
    ItemSlot& slot = read->slot;
    if (slot.stack_id.value != 0 && !get_item_owner(slot.stack_id)) {
        // Item stacks load later, chunk by chunk: expected for every slot that holds one at start-up.
        log_warning(DATABASE,
                    "read.stockpile_slots: stockpile % slot % references item % before item persistence is "
                    "available.",
                    read->stockpile, slot.pos, slot.stack_id);
    }
    const s64 index = stockpile_slot_index(stockpile, slot.pos);
    if (index < 0 || static_cast<std::size_t>(index) >= stockpile->item_slots.slots.size()) return;
    slot.index = index;
    stockpile->item_slots.slots[static_cast<std::size_t>(index)] = slot;
}

Db_Result run_read(Db_Connection& connection, const char* statement, std::string_view table, Db_Status& status) {
    Db_Params none;
    Db_Result result = db_exec_params(connection, statement, none, db_binary_results);
    status = db_result_ok(result.get(), PGRES_TUPLES_OK, "read", table);
    if (!status.ok) result.reset();
    return result;
}

}  // namespace

Db_Status db_upsert_stockpile(Db_Connection& connection, const Stockpile* stockpile) {
    if (stockpile == nullptr) return Db_Status::failure("upsert.stockpiles null stockpile");
    if (deferred(connection)) {
        stockpile_mark_db_dirty(stockpile);
        return Db_Status::success();
    }
    std::string summary = db_log_issue_wanted() ? format("id=% owner=% start=% end=% current=% capacity=%",
                                                         stockpile->id, stockpile->owner_id, stockpile->start,
                                                         stockpile->end, stockpile->current, stockpile->capacity)
                                                : std::string{};
    f64 start = db_log_begin("upsert", "stockpiles", upsert_stockpile_sql, summary);
    Db_Params params;
    params.add_id(stockpile->id);
    params.add_id(stockpile->owner_id);
    params.add_s64(stockpile->start.x);
    params.add_s64(stockpile->start.y);
    params.add_s64(stockpile->end.x);
    params.add_s64(stockpile->end.y);
    params.add_s64(stockpile->current);
    params.add_s64(stockpile->capacity);
    return db_run_row_write(connection, {"upsert", "stockpiles", stockpile->id.value, upsert_stockpile_sql, 1, {}},
                            params, start);
}

Db_Status db_upsert_stockpile_slot(Db_Connection& connection, stockpile_id stockpile, const ItemSlot& slot) {
    if (deferred(connection)) {
        const Stockpile* stored = get_stockpile(stockpile);
        if (stored == nullptr) return Db_Status::failure({});
        stockpile_mark_db_dirty(stored);
        return Db_Status::success();
    }
    return upsert_slot_now(connection, stockpile, slot);
}

Db_Status db_replace_stockpile_slots(Db_Connection& connection, const Stockpile* stockpile) {
    if (stockpile == nullptr) return Db_Status::failure("replace.stockpile_slots null stockpile");
    std::string summary = db_log_issue_wanted() ? format("stockpile_id=%", stockpile->id) : std::string{};
    f64 start = db_log_begin("replace", "stockpile_slots", delete_slots_sql, summary);
    if (connection.pipeline_active) return replace_slots_pipelined(connection, *stockpile);
    return replace_slots_blocking(connection, *stockpile, start);
}

Db_Status db_delete_stockpile(Db_Connection& connection, stockpile_id id) {
    std::string summary = db_log_issue_wanted() ? format("id=%", id) : std::string{};
    f64 start = db_log_begin("delete", "stockpiles", delete_stockpile_sql, summary);
    Db_Params params;
    params.add_id(id);
    return db_run_row_write(connection, {"delete", "stockpiles", id.value, delete_stockpile_sql, -1, {}}, params,
                            start);
}

Db_Status db_read_stockpiles(Db_Connection& connection) {
    f64 start = db_log_begin("read", "stockpiles", read_stockpiles_sql, "");
    Db_Status status;
    Db_Result result = run_read(connection, read_stockpiles_sql, "stockpiles", status);
    if (!status.ok) return status;
    std::vector<stockpile_id> loaded;
    load_stockpile_rows(result.get(), loaded);
    db_log_finish("read", "stockpiles", start, PQntuples(result.get()), "");
    result.reset();

    start = db_log_begin("read", "stockpile_slots", read_slots_sql, "");
    result = run_read(connection, read_slots_sql, "stockpile_slots", status);
    if (!status.ok) return status;
    const s32 rows = PQntuples(result.get());
    for (s32 row = 0; row < rows; ++row) load_slot_row(result.get(), row);
    db_log_finish("read", "stockpile_slots", start, rows, "");
    result.reset();

    // The stored `current` is only a copy: the slots decide it, and the row is made to agree.
    for (stockpile_id id : loaded) {
        Stockpile* stockpile = get_stockpile(id);
        stockpile_recount_current(stockpile);
        db_upsert_stockpile(connection, stockpile);
    }
    return Db_Status::success();
}
