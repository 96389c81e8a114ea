#include "targets/server/database/db_item_rows.h"

#include <limits>
#include <optional>
#include <string>

#include "engine/format.h"
#include "engine/log.h"
#include "engine/platform/clock.h"
#include "game/block/block_lookups.h"
#include "game/item/item_pool.h"
#include "game/item/item_slot_storage.h"
#include "game/item/item_stack.h"
#include "game/production/stockpile.h"
#include "game/simulation/entity_storage_port.h"
#include "game/world/tilemap.h"
#include "targets/server/database/db_chunk_prefetch.h"
#include "targets/server/database/db_connection.h"
#include "targets/server/database/db_params.h"
#include "targets/server/database/db_query_log.h"
#include "targets/server/database/db_row_write.h"
#include "targets/server/database/db_type_registry.h"
#include "targets/server/database/persistence_port.h"

namespace {

constexpr const char* upsert_stack_sql =
    "INSERT INTO item_stacks(id, owner_id, item_type, count, state) VALUES ($1, $2, $3, $4, $5) ON CONFLICT (id) DO "
    "UPDATE SET owner_id = EXCLUDED.owner_id, item_type = EXCLUDED.item_type, count = EXCLUDED.count, state = "
    "EXCLUDED.state";
constexpr const char* upsert_slot_sql =
    "INSERT INTO item_slots(stack_id, owner_kind, owner_key, x, y, slot_index, state) VALUES ($1, $2, $3, $4, $5, "
    "$6, $7) ON CONFLICT (stack_id) DO UPDATE SET owner_kind = EXCLUDED.owner_kind, owner_key = EXCLUDED.owner_key, "
    "x = EXCLUDED.x, y = EXCLUDED.y, slot_index = EXCLUDED.slot_index, state = EXCLUDED.state";
constexpr const char* delete_stack_sql = "DELETE FROM item_stacks WHERE id = $1";

Db_Status refuse(std::string error) {
    log_error(DATABASE, "%", error);
    return Db_Status::failure(std::move(error));
}

void add_stack_params(Db_Params& params, const ItemStack& stack, s64 type_id) {
    params.add_id(stack.id);
    params.add_id(stack.owner_id);
    params.add_s64(type_id);
    params.add_s64(stack.count);
    params.add_u64(to_underlying(stack.state));
}

void add_slot_params(Db_Params& params, const ItemStack& stack, const ItemSlot& slot) {
    params.add_id(stack.id);
    params.add_u64(to_underlying(slot.owner.kind));
    params.add_u64(slot.owner.key);
    params.add_s64(slot.pos.x);
    params.add_s64(slot.pos.y);
    params.add_s64(slot.index);
    params.add_u64(to_underlying(slot.state));
}

// Both statements go into the frame's open batch back to back, each answered on its own; ok when
// both were queued.
Db_Status queue_rows(Db_Connection& connection, const ItemStack& stack, const Db_Params& stack_params,
                     const Db_Params& slot_params) {
    const bool stack_queued =
        db_run_row_write(connection, {"upsert", "item_stacks", stack.id.value, upsert_stack_sql, -1, ""}, stack_params,
                         0)
            .ok;
    const bool slot_queued =
        db_run_row_write(connection, {"upsert", "item_slots", stack.id.value, upsert_slot_sql, -1, ""}, slot_params, 0)
            .ok;
    return stack_queued && slot_queued ? Db_Status::success() : Db_Status::failure({});
}

// The slot row only after the stack row is written: a slot without its stack cannot stand.
Db_Status run_rows(Db_Connection& connection, const ItemStack& stack, const ItemSlot& slot,
                   const Db_Params& stack_params, const Db_Params& slot_params, f64 start) {
    Db_Status status = db_run_row_write(connection, {"upsert", "item_stacks", stack.id.value, upsert_stack_sql, 1, ""},
                                        stack_params, start);
    if (!status.ok) return status;
    const std::string summary =
        db_log_issue_wanted() ? format("stack=% owner=% pos=% state=%", stack.id, slot.owner, slot.pos, slot.state)
                              : std::string{};
    const f64 slot_start = db_log_begin("upsert", "item_slots", upsert_slot_sql, summary);
    return db_run_row_write(connection, {"upsert", "item_slots", stack.id.value, upsert_slot_sql, 1, ""}, slot_params,
                            slot_start);
}

struct Item_Columns {
    s32 id, owner_id, item_type, count, state, owner_kind, owner_key, x, y, slot_index, slot_state;
};

std::optional<Item_Columns> item_columns(const PGresult* result) {
    const char* names[] = {"id",        "owner_id", "item_type", "count",      "state",     "owner_kind",
                           "owner_key", "x",        "y",         "slot_index", "slot_state"};
    s32 found[11];
    for (std::size_t i = 0; i < 11; ++i) {
        std::optional<s32> column = db_column(result, names[i]);
        if (!column) return std::nullopt;
        found[i] = *column;
    }
    return Item_Columns{found[0], found[1], found[2], found[3], found[4], found[5],
                        found[6], found[7], found[8], found[9], found[10]};
}

struct Item_Row {
    item_id id{};
    player_id owner_id{};
    s64 type_id = 0;
    s64 count = 0;
    u8 state = 0;
    u8 owner_kind = 0;
    u64 owner_key = 0;
    world_tile pos{};
    s64 slot_index = 0;
    u8 slot_state = 0;
};

bool fits_byte(s64 value) {
    return value >= 0 && value <= std::numeric_limits<u8>::max();
}

// None for a row whose values the server never writes: a NULL, a non-positive id or one no counter
// can pass, a negative owner or key, a state or owner kind beyond a byte.
std::optional<Item_Row> decode_item_row(const PGresult* result, s32 row, const Item_Columns& c) {
    auto cell = [&](s32 column) { return db_binary_integer(result, row, column); };
    auto id = cell(c.id), owner = cell(c.owner_id), type_id = cell(c.item_type), count = cell(c.count);
    auto state = cell(c.state), kind = cell(c.owner_kind), key = cell(c.owner_key), x = cell(c.x), y = cell(c.y);
    auto index = cell(c.slot_index), slot_state = cell(c.slot_state);
    if (!id || !owner || !type_id || !count || !state || !kind || !key || !x || !y || !index || !slot_state) {
        return std::nullopt;
    }
    if (*id <= 0 || *id == std::numeric_limits<s64>::max() || *owner < 0 || *key < 0 || !fits_byte(*state) ||
        !fits_byte(*kind) || !fits_byte(*slot_state)) {
        return std::nullopt;
    }
    return Item_Row{item_id{static_cast<u64>(*id)},
                    player_id{static_cast<u64>(*owner)},
                    *type_id,
                    *count,
                    static_cast<u8>(*state),
                    static_cast<u8>(*kind),
                    static_cast<u64>(*key),
                    {*x, *y},
                    *index,
                    static_cast<u8>(*slot_state)};
}

// The owner the stored slot names, when it can hold the stack now; none (with its warning) else.
std::optional<ItemOwner> restored_owner(const Item_Row& row, const ChunkGroup& group) {
    switch (static_cast<OWNER_KIND>(row.owner_kind)) {
        case OWNER_KIND::CHUNK_GROUP:
            // The ground of whatever group the chunk belongs to now; the stored key is history.
            return chunk_group_item_owner(group.id);
        case OWNER_KIND::WORKSHOP:
            if (get_workshop_globally(block_id{row.owner_key}) != nullptr)
                return workshop_item_owner(block_id{row.owner_key});
            log_warning(DATABASE, "read.items: stack % references missing workshop owner=% at %; skipping.", row.id,
                        row.owner_key, row.pos);
            return std::nullopt;
        case OWNER_KIND::ENTITY:
            if (get_entity(entity_id{row.owner_key}) != nullptr) return entity_item_owner(entity_id{row.owner_key});
            log_warning(DATABASE, "read.items: stack % references missing entity owner=% at %; skipping.", row.id,
                        row.owner_key, row.pos);
            return std::nullopt;
        case OWNER_KIND::EXCHANGE:
            if (get_exchange_globally(block_id{row.owner_key}) != nullptr)
                return exchange_item_owner(block_id{row.owner_key});
            log_warning(DATABASE, "read.items: stack % references missing exchange owner=% at %; skipping.", row.id,
                        row.owner_key, row.pos);
            return std::nullopt;
        case OWNER_KIND::STOCKPILE:
            if (get_stockpile(stockpile_id{row.owner_key}) != nullptr)
                return stockpile_item_owner(stockpile_id{row.owner_key});
            return std::nullopt;
        default:
            log_warning(DATABASE, "read.items: stack % has unsupported owner kind=% key=% at %; skipping.", row.id,
                        row.owner_kind, row.owner_key, row.pos);
            return std::nullopt;
    }
}

// True when the stack joined a pool.
bool restore_item_row(const Item_Row& row, const ChunkGroup& group) {
    const ITEM_TYPE kind = db_item_type_from_id(row.type_id);
    if (kind == ITEM_TYPE::NONE) {
        log_warning(DATABASE, "read.items: stack % at % has unknown item_type id=%; skipping.", row.id, row.pos,
                    row.type_id);
        return false;
    }
    // The stored id raises the item-stack counter even when the row is skipped below.
    ItemStack stack = create_item_stack(kind, row.count, row.id, row.owner_id);
    if (row.count < 1) {
        // Every count the game keeps is positive: what counts, sums and takes stacks relies on it.
        log_warning(DATABASE, "read.items: stack % at % holds count %; skipping.", row.id, row.pos, row.count);
        return false;
    }
    stack.state = static_cast<ITEM_STATE>(row.state);
    std::optional<ItemOwner> owner = restored_owner(row, group);
    if (!owner) return false;
    ItemSlot slot;
    slot.owner = *owner;
    slot.pos = row.pos;
    slot.index = row.slot_index;
    slot.stack_id = row.id;
    slot.state = static_cast<ITEM_SLOT_STATE>(row.slot_state);
    slot.pool_index = -1;
    // An owner's stacks live in the pool of the group that simulates it (an entity that walked into
    // another group's chunk took its goods along); the chunk's group when the owner names none.
    const chunk_group_id pool = item_pool_id_for_owner(*owner, row.pos).value_or(group.id);
    if (!item_pool_add(pool, stack, slot)) return false;
    item_persistence_mark_saved(stack);
    return true;
}

}  // namespace

Db_Status db_upsert_item(Db_Connection& connection, const ItemStack* stack) {
    if (stack == nullptr) return refuse("upsert.item_stacks: null stack");
    if (connection.pipeline_active && !connection.in_frame_flush()) {
        item_mark_persist_dirty(stack);
        return Db_Status::success();
    }
    const ItemSlot* slot = get_item_slot(stack->id);
    if (slot == nullptr) return refuse(format("upsert.item_stacks: missing slot stack=%", stack->id));
    const s64 type_id = db_item_type_id(stack->item_type);
    if (type_id == 0) {
        return refuse(
            format("upsert.item_stacks: unknown item_type % (not seeded)", db_item_type_name(stack->item_type)));
    }
    Db_Params stack_params;
    add_stack_params(stack_params, *stack, type_id);
    Db_Params slot_params;
    add_slot_params(slot_params, *stack, *slot);
    const std::string summary = db_log_issue_wanted()
                                    ? format("stack=% type=% count=% state=%", stack->id,
                                             db_item_type_name(stack->item_type), stack->count, stack->state)
                                    : std::string{};
    const f64 start = db_log_begin("upsert", "item_stacks", upsert_stack_sql, summary);
    if (connection.pipeline_active) return queue_rows(connection, *stack, stack_params, slot_params);
    return run_rows(connection, *stack, *slot, stack_params, slot_params, start);
}

Db_Status db_delete_item(Db_Connection& connection, item_id id) {
    Db_Params params;
    params.add_id(id);
    const std::string summary = db_log_issue_wanted() ? format("stack=%", id) : std::string{};
    const f64 start = db_log_begin("delete", "item_stacks", delete_stack_sql, summary);
    return db_run_row_write(connection, {"delete", "item_stacks", id.value, delete_stack_sql, -1, ""}, params, start);
}

void db_read_items_for_chunk(Db_Connection& connection, chunk_key key, Db_Result prefetched, bool may_query) {
    Chunk* chunk = get_chunk(key);
    if (chunk == nullptr || chunk->group == nullptr) return;
    Db_Params params;
    db_add_chunk_tile_bounds(params, key);
    const f64 start = monotonic_seconds();
    Db_Result result = db_chunk_read_result(connection, key, std::move(prefetched), may_query, "read", "items",
                                            db_items_in_chunk_sql, params);
    if (!result) return;
    const s32 rows = PQntuples(result.get());
    std::optional<Item_Columns> columns = item_columns(result.get());
    s64 loaded = 0;
    s64 skipped = 0;
    for (s32 row = 0; columns && row < rows; ++row) {
        std::optional<Item_Row> decoded = decode_item_row(result.get(), row, *columns);
        if (!decoded) {
            log_warning(DATABASE, "read.items: row % of chunk % holds values outside their fields; skipping.", row,
                        key);
        }
        if (decoded && restore_item_row(*decoded, *chunk->group)) {
            ++loaded;
        } else {
            ++skipped;
        }
    }
    db_log_finish("read", "items", start, rows, format("chunk=% loaded=% skipped=%", key, loaded, skipped));
}
