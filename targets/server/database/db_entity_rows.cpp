#include "targets/server/database/db_entity_rows.h"

#include <limits>
#include <optional>
#include <string>
#include <type_traits>

#include "engine/format.h"
#include "engine/log.h"
#include "engine/platform/clock.h"
#include "game/entity/elf.h"
#include "game/entity/entity_kinds.h"
#include "game/entity/entity_storage.h"
#include "game/simulation/stored_ranges.h"
#include "game/world/tilemap.h"
#include "json/json_record.h"
#include "targets/server/database/db_chunk_prefetch.h"
#include "targets/server/database/db_connection.h"
#include "targets/server/database/db_params.h"
#include "targets/server/database/db_query_log.h"
#include "targets/server/database/db_row_write.h"
#include "targets/server/database/db_stored_members.h"
#include "targets/server/database/db_type_registry.h"
#include "targets/server/database/persistence_port.h"
#include "targets/server/database/specialization_port.h"

namespace {

constexpr const char* upsert_entity_sql =
    "INSERT INTO entities(id, entity_type, owner_id, x, y, health, data, deleted) VALUES ($1, $2, $3, $4, $5, $6, "
    "$7, $8) ON CONFLICT (id) DO UPDATE SET entity_type = EXCLUDED.entity_type, owner_id = EXCLUDED.owner_id, x "
    "= EXCLUDED.x, y = EXCLUDED.y, health = EXCLUDED.health, data = EXCLUDED.data, deleted = EXCLUDED.deleted";
constexpr const char* delete_entity_sql = "DELETE FROM entities WHERE id = $1";
constexpr const char* tombstone_entity_sql = "UPDATE entities SET deleted = true WHERE id = $1";

// The columns of the entity read, found by name.
struct Entity_Columns {
    s32 id, entity_type, owner_id, x, y, health, data;
};

std::optional<Entity_Columns> entity_columns(const PGresult* result) {
    auto id = db_column(result, "id");
    auto entity_type = db_column(result, "entity_type");
    auto owner_id = db_column(result, "owner_id");
    auto x = db_column(result, "x");
    auto y = db_column(result, "y");
    auto health = db_column(result, "health");
    auto data = db_column(result, "data");
    if (!id || !entity_type || !owner_id || !x || !y || !health || !data) return std::nullopt;
    return Entity_Columns{*id, *entity_type, *owner_id, *x, *y, *health, *data};
}

struct Entity_Row {
    entity_id id{};
    s64 type_id = 0;
    player_id owner_id{};
    world_pos p{};
    s32 health = 0;
    std::string_view data;
};

// None for a row whose values the server never writes: a NULL, a non-positive id or one no counter
// can pass, a negative owner, a health beyond 32 bits.
std::optional<Entity_Row> decode_entity_row(const PGresult* result, s32 row, const Entity_Columns& c) {
    auto id = db_binary_integer(result, row, c.id);
    auto type_id = db_binary_integer(result, row, c.entity_type);
    auto owner =
        db_is_null(result, row, c.owner_id) ? std::optional<s64>(0) : db_binary_integer(result, row, c.owner_id);
    auto x = db_binary_float(result, row, c.x);
    auto y = db_binary_float(result, row, c.y);
    auto health = db_binary_integer(result, row, c.health);
    if (!id || !type_id || !owner || !x || !y || !health) return std::nullopt;
    if (*id <= 0 || *id == std::numeric_limits<s64>::max() || *owner < 0) return std::nullopt;
    if (*health < std::numeric_limits<s32>::min() || *health > std::numeric_limits<s32>::max()) return std::nullopt;
    return Entity_Row{entity_id{static_cast<u64>(*id)},    *type_id,
                      player_id{static_cast<u64>(*owner)}, make_vec2(static_cast<f32>(*x), static_cast<f32>(*y)),
                      static_cast<s32>(*health),           db_text_value(result, row, c.data)};
}

void restore_entity_row(ChunkGroup& group, const Entity_Row& row) {
    const ENTITY_TYPE kind = db_entity_type_from_id(row.type_id);
    if (kind == ENTITY_TYPE::NONE) {
        log_warning(DATABASE, "read.entities: entity % has unknown entity_type id=% (not in registry); skipping.",
                    row.id, row.type_id);
        return;
    }
    // A second record under one id would make every lookup of it ambiguous.
    if (tilemap.entity_groups.contains(row.id)) {
        log_warning(DATABASE, "read.entities: entity % is already in the world; skipping.", row.id);
        return;
    }
    db_inject_entity(group, kind, row.id, row.owner_id, row.p, row.health, row.data);
}

// The kind's initial values with the stored members of the `data` text when it reads; base members
// come from the row and the defaults only.
template <class K>
Entity* inject_entity_of_kind(ChunkGroup& group, entity_id id, player_id owner_id, world_pos p, s32 health,
                              std::string_view data) {
    K record{};
    if (!data.empty()) {
        JsonRead<K> read = json_parse_string<K>(data);
        if (read.ok) copy_stored_members(record, read.value);
    }
    if constexpr (std::is_same_v<K, Elf>) {
        // The row stays in the table, to be met and set aside again at the next start.
        if (const std::optional<OutOfPlay> out = stored_value_out_of_play(record)) {
            log_warning(DATABASE, "read.entities: entity % %=% is outside what play makes; setting aside.", id,
                        out->field, out->value);
            return nullptr;
        }
    }
    record.id = id;
    record.owner_id = owner_id;
    record.p = p;
    record.health = health;
    record.lifecycle_state = ENTITY_STATE::NONE;
    if (!entity_storage_add(*group.entities, std::move(record))) return nullptr;
    register_entity_in_group(id, &group);
    remember_entity_id(id);
    Entity* stored = find_entity_in_storage_by_id(*group.entities, id);
    if (stored != nullptr) entity_persistence_mark_saved(*stored);
    return stored;
}

// The whole row, live or marked deleted. A tombstone goes out under the operation of a delete, so a
// rolled-back one comes back to its pending destroy as a delete would.
Db_Status write_entity_row(Db_Connection& connection, const Entity& entity, bool deleted) {
    const std::string_view operation = deleted ? "delete" : "upsert";
    const s64 type_id = db_entity_type_id(entity.entity_type);
    if (type_id == 0) {
        std::string error =
            format("upsert.entities: unknown entity_type % (not seeded)", entity_type_name(entity.entity_type));
        log_error(DATABASE, "%", error);
        return Db_Status::failure(std::move(error));
    }
    Db_Params params;
    params.add_id(entity.id);
    params.add_s64(type_id);
    params.add_id(entity.owner_id);
    params.add_float(entity.p.x);
    params.add_float(entity.p.y);
    params.add_s64(entity.health);
    params.add_text(entity_specialization_to_json(entity));
    params.add_bool(deleted);
    const std::string summary = db_log_issue_wanted() ? format("id=% type=% p=% deleted=%", entity.id,
                                                               entity_type_name(entity.entity_type), entity.p, deleted)
                                                      : std::string{};
    const f64 start = db_log_begin(operation, "entities", upsert_entity_sql, summary);
    return db_run_row_write(connection, {operation, "entities", entity.id.value, upsert_entity_sql, 1, ""}, params,
                            start);
}

}  // namespace

Db_Status db_upsert_entity(Db_Connection& connection, const Entity& entity) {
    if (connection.pipeline_active && !connection.in_frame_flush()) {
        entity_mark_persist_dirty(&entity);
        return Db_Status::success();
    }
    return write_entity_row(connection, entity, false);
}

Db_Status db_tombstone_generated_entity(Db_Connection& connection, const Entity& entity) {
    if (!is_generated_entity_id(entity.id)) return db_delete_entity(connection, entity.id);
    return write_entity_row(connection, entity, true);
}

Db_Status db_delete_entity(Db_Connection& connection, entity_id id) {
    Db_Params params;
    params.add_id(id);
    // A world-generated entity is made again whenever its chunk is: its row stays, marked deleted, so
    // the chunk's prefetch finds the id and a killed animal stays dead.
    const char* sql = is_generated_entity_id(id) ? tombstone_entity_sql : delete_entity_sql;
    const std::string summary = db_log_issue_wanted() ? format("id=%", id) : std::string{};
    const f64 start = db_log_begin("delete", "entities", sql, summary);
    return db_run_row_write(connection, {"delete", "entities", id.value, sql, -1, ""}, params, start);
}

void db_read_entities_for_chunk(Db_Connection& connection, chunk_key key, Db_Result prefetched, bool may_query) {
    Chunk* chunk = get_chunk(key);
    if (chunk == nullptr || chunk->group == nullptr) return;
    Db_Params params;
    db_add_chunk_world_bounds(params, key);
    const f64 start = monotonic_seconds();
    Db_Result result = db_chunk_read_result(connection, key, std::move(prefetched), may_query, "read", "entities",
                                            db_entities_in_chunk_sql, params);
    if (!result) return;
    const s32 rows = PQntuples(result.get());
    std::optional<Entity_Columns> columns = entity_columns(result.get());
    for (s32 row = 0; columns && row < rows; ++row) {
        std::optional<Entity_Row> decoded = decode_entity_row(result.get(), row, *columns);
        if (!decoded) {
            log_warning(DATABASE, "read.entities: row % of chunk % holds values outside their fields; skipping.", row,
                        key);
            continue;
        }
        restore_entity_row(*chunk->group, *decoded);
    }
    db_log_finish("read", "entities", start, rows, "");
}

Entity* db_inject_entity(ChunkGroup& group, ENTITY_TYPE kind, entity_id id, player_id owner_id, world_pos p, s32 health,
                         std::string_view data) {
    Entity* stored = nullptr;
    visit_kind(EntityKinds{}, to_underlying(kind),
               [&]<class K>(Tag<K>) { stored = inject_entity_of_kind<K>(group, id, owner_id, p, health, data); });
    return stored;
}
