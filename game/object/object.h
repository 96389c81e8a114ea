// Object: the first member of the ten object records (Block, CraftOrder, Entity, Item, ItemStack,
// Order, Player, Stockpile, Task, Transaction) and through them of every concrete kind, together
// with the six kind enumerations and the maps between a kind's value and its record type.
//
// A kind tag is held as its family's enumeration and behaves as a reference to a record type (see
// KindEnum in engine/record/type_info_of.h): JSON writes the record's name, the wire one byte.
// `object_type` holds the base record (a Wall holds BLOCK); the base record's own tag holds the
// concrete kind. The values are fixed: they travel on the wire and are hashed into generated ids.
//
// Everything here is immutable and stateless: any thread may call it without a lock.
#pragma once

#include <string_view>

#include <boost/describe/enum.hpp>

#include "engine/record/describe.h"
#include "engine/types.h"

struct TypeInfo;

// A record type without members; its runtime type stands for "no kind".
struct Empty {};
constexpr auto describe(Tag<Empty>) {
    return record("Empty");
}

enum class OBJECT_TYPE : u8 {
    NONE = 0,
    BLOCK = 1,
    CRAFTORDER = 2,
    ENTITY = 3,
    ITEM = 4,
    ITEMSTACK = 5,
    ORDER = 6,
    PLAYER = 7,
    STOCKPILE = 8,
    TASK = 9,
    TRANSACTION = 10,
};
BOOST_DESCRIBE_ENUM(OBJECT_TYPE, NONE, BLOCK, CRAFTORDER, ENTITY, ITEM, ITEMSTACK, ORDER, PLAYER, STOCKPILE, TASK,
                    TRANSACTION)

enum class BLOCK_TYPE : u8 {
    NONE = 0,
    BED = 1,
    BUSH = 2,
    DOOR = 3,
    EXCHANGE = 4,
    TREE = 5,
    WALL = 6,
    WHEAT = 7,
    WORKSHOP = 8,
    IRONORE = 9,
};
BOOST_DESCRIBE_ENUM(BLOCK_TYPE, NONE, BED, BUSH, DOOR, EXCHANGE, TREE, WALL, WHEAT, WORKSHOP, IRONORE)

enum class ENTITY_TYPE : u8 {
    NONE = 0,
    COW = 1,
    ELF = 2,
    PIG = 3,
};
BOOST_DESCRIBE_ENUM(ENTITY_TYPE, NONE, COW, ELF, PIG)

enum class ITEM_TYPE : u8 {
    NONE = 0,
    BERRY = 1,
    GOLD = 2,
    ITEMBED = 3,
    ITEMWHEAT = 4,
    LOG = 5,
    AXE = 6,
    IRONOREITEM = 7,
    PICKAXE = 8,
    RAWMEAT = 9,
    BREAD = 10,
    FLOUR = 11,
};
BOOST_DESCRIBE_ENUM(ITEM_TYPE, NONE, BERRY, GOLD, ITEMBED, ITEMWHEAT, LOG, AXE, IRONOREITEM, PICKAXE, RAWMEAT, BREAD,
                    FLOUR)

enum class TASK_TYPE : u8 {
    NONE = 0,
    BUILDTASK = 1,
    BUILDSITEHAULTASK = 2,
    CRAFTHAULTASK = 3,
    CRAFTTASK = 4,
    EXCHANGEDEPOSITTASK = 5,
    EXCHANGEWITHDRAWTASK = 6,
    GATHERTASK = 7,
    HUNTTASK = 8,
    REAPTASK = 9,
    SOWTASK = 10,
    STOCKPILEHAULTASK = 11,
    WALKTASK = 12,
    WOODCUTTASK = 13,
    MINEORETASK = 14,
    EATTASK = 15,
    SLEEPTASK = 16,
};
BOOST_DESCRIBE_ENUM(TASK_TYPE, NONE, BUILDTASK, BUILDSITEHAULTASK, CRAFTHAULTASK, CRAFTTASK, EXCHANGEDEPOSITTASK,
                    EXCHANGEWITHDRAWTASK, GATHERTASK, HUNTTASK, REAPTASK, SOWTASK, STOCKPILEHAULTASK, WALKTASK,
                    WOODCUTTASK, MINEORETASK, EATTASK, SLEEPTASK)

enum class ORDER_TYPE : u8 {
    NONE = 0,
    ASKORDER = 1,
    BIDORDER = 2,
};
BOOST_DESCRIBE_ENUM(ORDER_TYPE, NONE, ASKORDER, BIDORDER)

// The largest value of each enumeration: the size of its class-default-object table.
inline constexpr u8 OBJECT_TYPE_COUNT = 10;
inline constexpr u8 BLOCK_TYPE_COUNT = 9;
inline constexpr u8 ENTITY_TYPE_COUNT = 3;
inline constexpr u8 ITEM_TYPE_COUNT = 11;
inline constexpr u8 TASK_TYPE_COUNT = 16;
inline constexpr u8 ORDER_TYPE_COUNT = 2;

// Type to value: the kind whose record is `type` by identity; NONE for Empty, for null, for a
// record of another family and for a base record given to a concrete-kind map (a Wall is no
// object kind, its object_type BLOCK is).
OBJECT_TYPE object_type_from_type(const TypeInfo* type);
BLOCK_TYPE block_type_from_type(const TypeInfo* type);
ENTITY_TYPE entity_type_from_type(const TypeInfo* type);
ITEM_TYPE item_type_from_type(const TypeInfo* type);
TASK_TYPE task_type_from_type(const TypeInfo* type);
ORDER_TYPE order_type_from_type(const TypeInfo* type);

// Value to type: always a record, never null. NONE and any byte outside the enumeration (a value
// read from a packet is taken as it came) give Empty's runtime type.
const TypeInfo* type_from_object_type(OBJECT_TYPE value);
const TypeInfo* type_from_block_type(BLOCK_TYPE value);
const TypeInfo* type_from_entity_type(ENTITY_TYPE value);
const TypeInfo* type_from_item_type(ITEM_TYPE value);
const TypeInfo* type_from_task_type(TASK_TYPE value);
const TypeInfo* type_from_order_type(ORDER_TYPE value);

// The record names ("Block" .. "Transaction", "Berry" .. "Flour"); the empty text for NONE and
// for values outside the enumeration.
std::string_view object_type_name(OBJECT_TYPE value);
std::string_view item_type_name(ITEM_TYPE value);

// Index i in 0..N-1 gives value i + 1 (N is 10 for objects, 11 for items); any other index NONE.
OBJECT_TYPE object_type_from_index(s32 index);
ITEM_TYPE item_type_from_index(s32 index);

// A byte from outside (a packet, a row) as a kind: values outside the enumeration become NONE.
BLOCK_TYPE block_type_from_value(u8 value);
ENTITY_TYPE entity_type_from_value(u8 value);
ITEM_TYPE item_type_from_value(u8 value);
TASK_TYPE task_type_from_value(u8 value);

// The KindEnum hooks that make members of these enumerations references to record types.
inline const TypeInfo* kind_type(OBJECT_TYPE kind) {
    return type_from_object_type(kind);
}
inline const TypeInfo* kind_type(BLOCK_TYPE kind) {
    return type_from_block_type(kind);
}
inline const TypeInfo* kind_type(ENTITY_TYPE kind) {
    return type_from_entity_type(kind);
}
inline const TypeInfo* kind_type(ITEM_TYPE kind) {
    return type_from_item_type(kind);
}
inline const TypeInfo* kind_type(TASK_TYPE kind) {
    return type_from_task_type(kind);
}
inline const TypeInfo* kind_type(ORDER_TYPE kind) {
    return type_from_order_type(kind);
}
inline OBJECT_TYPE kind_from_type(Tag<OBJECT_TYPE>, const TypeInfo* type) {
    return object_type_from_type(type);
}
inline BLOCK_TYPE kind_from_type(Tag<BLOCK_TYPE>, const TypeInfo* type) {
    return block_type_from_type(type);
}
inline ENTITY_TYPE kind_from_type(Tag<ENTITY_TYPE>, const TypeInfo* type) {
    return entity_type_from_type(type);
}
inline ITEM_TYPE kind_from_type(Tag<ITEM_TYPE>, const TypeInfo* type) {
    return item_type_from_type(type);
}
inline TASK_TYPE kind_from_type(Tag<TASK_TYPE>, const TypeInfo* type) {
    return task_type_from_type(type);
}
inline ORDER_TYPE kind_from_type(Tag<ORDER_TYPE>, const TypeInfo* type) {
    return order_type_from_type(type);
}

// The first member of every object record. Its tag is left out of JSON and goes on the wire as
// one OBJECT_TYPE byte.
struct Object {
    OBJECT_TYPE object_type = OBJECT_TYPE::NONE;

    constexpr Object() = default;
    constexpr explicit Object(OBJECT_TYPE type) : object_type(type) {}
};
constexpr auto describe(Tag<Object>) {
    return record("Object", member("object_type", &Object::object_type, JsonIgnore));
}
