// Type registries: rows never hold a kind's enumeration value; every `block_type`, `entity_type`,
// `item_type` and `task_type` column holds the id of the kind's row in its registry table, and that
// row carries the kind's name (the name of its record type: "Cow", "IronOre", "BuildsiteHaulTask").
// A registry maps both ways between a concrete kind and that id. Start-up (and the debug world
// reset) seeds each table with the names the server knows and reads the ids back; registry ids are
// whatever the database's sequence gave and are never assumed to equal the enumeration values.
//
// Only the main connection's registries are filled and used; they live beside it here. Main thread
// only: the hash tables have no lock.
#pragma once

#include <string_view>

#include <boost/unordered/unordered_flat_map.hpp>

#include "engine/types.h"
#include "game/object/object.h"
#include "targets/server/database/db_result.h"

struct Db_Connection;

struct Db_Type_Registry {
    // Keys are the kinds' own names (constant text of their type information), not database text.
    boost::unordered_flat_map<std::string_view, s64> name_to_id;
    // The registry id to the concrete kind's enumeration value (never 0: NONE has no row).
    boost::unordered_flat_map<s64, u8> id_to_type;
    bool loaded = false;  // read from the database since the last reset
};

// The main connection's four registries, in seeding order.
struct Db_Type_Registries {
    Db_Type_Registry entity_type_registry;
    Db_Type_Registry block_type_registry;
    Db_Type_Registry item_type_registry;
    Db_Type_Registry task_type_registry;
};
Db_Type_Registries& db_type_registries();

// Seed and load: inserts each of the family's names that has no row ("seed" and the table name in
// error texts), then reads every row ("read") and maps the names it knows; a row of an unknown name
// (or of a name in other case, "cow") is ignored. A seed adds and replaces, it never empties first.
// On failure the registry keeps what it held and `loaded` stays as it was.
Db_Status db_seed_entity_types(Db_Connection& connection);
Db_Status db_seed_block_types(Db_Connection& connection);
Db_Status db_seed_item_types(Db_Connection& connection);
Db_Status db_seed_task_types(Db_Connection& connection);

// Kind to id: 0 for NONE, and for every kind while its registry holds no id for its name (before
// seeding, after a reset).
s64 db_entity_type_id(ENTITY_TYPE kind);
s64 db_block_type_id(BLOCK_TYPE kind);
s64 db_item_type_id(ITEM_TYPE kind);
s64 db_task_type_id(TASK_TYPE kind);

// Id to kind: NONE (the Empty record) for an id the registry does not hold.
ENTITY_TYPE db_entity_type_from_id(s64 id);
BLOCK_TYPE db_block_type_from_id(s64 id);
ITEM_TYPE db_item_type_from_id(s64 id);
TASK_TYPE db_task_type_from_id(s64 id);

// The name of a record type; empty for null, for a type that is not a record and for Empty, which
// stands for the empty name and has no registry row.
std::string_view struct_type_name(const TypeInfo* type);
// The registry names of an item or task kind: struct_type_name of its record ("" for NONE).
std::string_view db_item_type_name(ITEM_TYPE kind);
std::string_view db_task_type_name(TASK_TYPE kind);

// Empties both tables of every registry and clears their `loaded` flags.
void db_reset_type_registries();
