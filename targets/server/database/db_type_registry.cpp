#include "targets/server/database/db_type_registry.h"

#include "engine/record/type_info_of.h"
#include "targets/server/database/db_connection.h"
#include "targets/server/database/db_params.h"
#include "targets/server/database/db_query_log.h"
#include "targets/server/database/db_statement.h"

namespace {

// One kind family: its table, its statements, and its kinds by enumeration value (1 to count).
struct Registry_Family {
    std::string_view table;
    const char* insert_sql;
    const char* select_sql;
    u8 kind_count;
    const TypeInfo* (*type_of)(u8 value);
    Db_Type_Registry& registry;
};

const TypeInfo* entity_kind(u8 value) {
    return type_from_entity_type(static_cast<ENTITY_TYPE>(value));
}
const TypeInfo* block_kind(u8 value) {
    return type_from_block_type(static_cast<BLOCK_TYPE>(value));
}
const TypeInfo* item_kind(u8 value) {
    return type_from_item_type(static_cast<ITEM_TYPE>(value));
}
const TypeInfo* task_kind(u8 value) {
    return type_from_task_type(static_cast<TASK_TYPE>(value));
}

Registry_Family entity_family() {
    return {"entity_types",
            "INSERT INTO entity_types(name) VALUES ($1) ON CONFLICT (name) DO NOTHING",
            "SELECT id, name FROM entity_types",
            ENTITY_TYPE_COUNT,
            entity_kind,
            db_type_registries().entity_type_registry};
}
Registry_Family block_family() {
    return {"block_types",
            "INSERT INTO block_types(name) VALUES ($1) ON CONFLICT (name) DO NOTHING",
            "SELECT id, name FROM block_types",
            BLOCK_TYPE_COUNT,
            block_kind,
            db_type_registries().block_type_registry};
}
Registry_Family item_family() {
    return {"item_types",
            "INSERT INTO item_types(name) VALUES ($1) ON CONFLICT (name) DO NOTHING",
            "SELECT id, name FROM item_types",
            ITEM_TYPE_COUNT,
            item_kind,
            db_type_registries().item_type_registry};
}
Registry_Family task_family() {
    return {"task_types",
            "INSERT INTO task_types(name) VALUES ($1) ON CONFLICT (name) DO NOTHING",
            "SELECT id, name FROM task_types",
            TASK_TYPE_COUNT,
            task_kind,
            db_type_registries().task_type_registry};
}

Db_Status insert_missing_names(Db_Connection& connection, const Registry_Family& family) {
    for (u8 value = 1; value <= family.kind_count; ++value) {
        std::string_view name = struct_type_name(family.type_of(value));
        if (name.empty()) continue;
        Db_Params params;
        params.add_text(name);
        Db_Result result = db_exec_params(connection, family.insert_sql, params, db_text_results);
        Db_Status status = db_result_ok(result.get(), PGRES_COMMAND_OK, "seed", family.table);
        if (!status.ok) return status;
    }
    return Db_Status::success();
}

// The kind whose registry name equals the stored name, bytes and case; 0 for none.
u8 kind_named(const Registry_Family& family, std::string_view stored_name) {
    for (u8 value = 1; value <= family.kind_count; ++value) {
        std::string_view name = struct_type_name(family.type_of(value));
        if (!name.empty() && name == stored_name) return value;
    }
    return 0;
}

void map_rows(const Registry_Family& family, const PGresult* result) {
    std::optional<s32> id_column = db_column(result, "id");
    std::optional<s32> name_column = db_column(result, "name");
    if (!id_column || !name_column) return;
    for (s32 row = 0; row < PQntuples(result); ++row) {
        std::optional<s64> id = db_binary_integer(result, row, *id_column);
        u8 kind = kind_named(family, db_text_value(result, row, *name_column));
        if (!id || kind == 0) continue;
        // The key is the kind's own constant name, never the result's text.
        family.registry.name_to_id[struct_type_name(family.type_of(kind))] = *id;
        family.registry.id_to_type[*id] = kind;
    }
}

Db_Status seed_and_load(Db_Connection& connection, const Registry_Family& family) {
    Db_Status status = insert_missing_names(connection, family);
    if (!status.ok) return status;
    f64 start = db_log_begin("read", family.table, family.select_sql, "");
    Db_Params none;
    Db_Result result = db_exec_params(connection, family.select_sql, none, db_binary_results);
    status = db_result_ok(result.get(), PGRES_TUPLES_OK, "read", family.table);
    if (!status.ok) return status;
    map_rows(family, result.get());
    family.registry.loaded = true;
    db_log_finish("read", family.table, start, PQntuples(result.get()), "");
    return Db_Status::success();
}

s64 id_of(const Db_Type_Registry& registry, const TypeInfo* type) {
    std::string_view name = struct_type_name(type);
    if (name.empty()) return 0;
    auto found = registry.name_to_id.find(name);
    return found != registry.name_to_id.end() ? found->second : 0;
}

u8 kind_of(const Db_Type_Registry& registry, s64 id) {
    auto found = registry.id_to_type.find(id);
    return found != registry.id_to_type.end() ? found->second : 0;
}

void clear_registry(Db_Type_Registry& registry) {
    registry = Db_Type_Registry{};  // releases the tables' memory, not only their entries
}

}  // namespace

Db_Type_Registries& db_type_registries() {
    static Db_Type_Registries registries;
    return registries;
}

Db_Status db_seed_entity_types(Db_Connection& connection) {
    return seed_and_load(connection, entity_family());
}
Db_Status db_seed_block_types(Db_Connection& connection) {
    return seed_and_load(connection, block_family());
}
Db_Status db_seed_item_types(Db_Connection& connection) {
    return seed_and_load(connection, item_family());
}
Db_Status db_seed_task_types(Db_Connection& connection) {
    return seed_and_load(connection, task_family());
}

s64 db_entity_type_id(ENTITY_TYPE kind) {
    return id_of(db_type_registries().entity_type_registry, type_from_entity_type(kind));
}
s64 db_block_type_id(BLOCK_TYPE kind) {
    return id_of(db_type_registries().block_type_registry, type_from_block_type(kind));
}
s64 db_item_type_id(ITEM_TYPE kind) {
    return id_of(db_type_registries().item_type_registry, type_from_item_type(kind));
}
s64 db_task_type_id(TASK_TYPE kind) {
    return id_of(db_type_registries().task_type_registry, type_from_task_type(kind));
}

ENTITY_TYPE db_entity_type_from_id(s64 id) {
    return entity_type_from_value(kind_of(db_type_registries().entity_type_registry, id));
}
BLOCK_TYPE db_block_type_from_id(s64 id) {
    return block_type_from_value(kind_of(db_type_registries().block_type_registry, id));
}
ITEM_TYPE db_item_type_from_id(s64 id) {
    return item_type_from_value(kind_of(db_type_registries().item_type_registry, id));
}
TASK_TYPE db_task_type_from_id(s64 id) {
    return task_type_from_value(kind_of(db_type_registries().task_type_registry, id));
}

std::string_view struct_type_name(const TypeInfo* type) {
    if (type == nullptr || type->kind != TypeKind::STRUCT || type == &type_info_of<Empty>()) return {};
    return type->name;
}
std::string_view db_item_type_name(ITEM_TYPE kind) {
    return struct_type_name(type_from_item_type(kind));
}
std::string_view db_task_type_name(TASK_TYPE kind) {
    return struct_type_name(type_from_task_type(kind));
}

void db_reset_type_registries() {
    Db_Type_Registries& registries = db_type_registries();
    clear_registry(registries.entity_type_registry);
    clear_registry(registries.block_type_registry);
    clear_registry(registries.item_type_registry);
    clear_registry(registries.task_type_registry);
}
