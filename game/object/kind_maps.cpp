// The six pairs of kind maps, the two name tables and the two index maps, all over the families'
// kind lists.
#include "game/block/block_kinds.h"
#include "game/entity/entity_kinds.h"
#include "game/exchange/order_kinds.h"
#include "game/item/item_kinds.h"
#include "game/object/object.h"
#include "game/object/object_kinds.h"
#include "game/task/task_kinds.h"

namespace {

template <class E, class List>
E kind_of(const TypeInfo* type) {
    return static_cast<E>(List::value_of(type));
}

template <class List, class E>
const TypeInfo* type_of(E value) {
    return List::type_of(to_underlying(value));
}

template <class E, class List>
E kind_from_byte(u8 value) {
    return value <= List::count ? static_cast<E>(value) : E::NONE;
}

template <class E, class List>
E kind_from_index(s32 index) {
    return index >= 0 && static_cast<std::size_t>(index) < List::count ? static_cast<E>(index + 1) : E::NONE;
}

// NONE, and any value outside the family, has the empty name.
template <class List, class E>
std::string_view kind_name(E value) {
    const u8 v = to_underlying(value);
    return v == 0 || v > List::count ? std::string_view{} : List::type_of(v)->name;
}

}  // namespace

OBJECT_TYPE object_type_from_type(const TypeInfo* type) {
    return kind_of<OBJECT_TYPE, ObjectKinds>(type);
}
BLOCK_TYPE block_type_from_type(const TypeInfo* type) {
    return kind_of<BLOCK_TYPE, BlockKinds>(type);
}
ENTITY_TYPE entity_type_from_type(const TypeInfo* type) {
    return kind_of<ENTITY_TYPE, EntityKinds>(type);
}
ITEM_TYPE item_type_from_type(const TypeInfo* type) {
    return kind_of<ITEM_TYPE, ItemKinds>(type);
}
TASK_TYPE task_type_from_type(const TypeInfo* type) {
    return kind_of<TASK_TYPE, TaskKinds>(type);
}
ORDER_TYPE order_type_from_type(const TypeInfo* type) {
    return kind_of<ORDER_TYPE, OrderKinds>(type);
}

const TypeInfo* type_from_object_type(OBJECT_TYPE value) {
    return type_of<ObjectKinds>(value);
}
const TypeInfo* type_from_block_type(BLOCK_TYPE value) {
    return type_of<BlockKinds>(value);
}
const TypeInfo* type_from_entity_type(ENTITY_TYPE value) {
    return type_of<EntityKinds>(value);
}
const TypeInfo* type_from_item_type(ITEM_TYPE value) {
    return type_of<ItemKinds>(value);
}
const TypeInfo* type_from_task_type(TASK_TYPE value) {
    return type_of<TaskKinds>(value);
}
const TypeInfo* type_from_order_type(ORDER_TYPE value) {
    return type_of<OrderKinds>(value);
}

std::string_view object_type_name(OBJECT_TYPE value) {
    return kind_name<ObjectKinds>(value);
}
std::string_view item_type_name(ITEM_TYPE value) {
    return kind_name<ItemKinds>(value);
}

OBJECT_TYPE object_type_from_index(s32 index) {
    return kind_from_index<OBJECT_TYPE, ObjectKinds>(index);
}
ITEM_TYPE item_type_from_index(s32 index) {
    return kind_from_index<ITEM_TYPE, ItemKinds>(index);
}

BLOCK_TYPE block_type_from_value(u8 value) {
    return kind_from_byte<BLOCK_TYPE, BlockKinds>(value);
}
ENTITY_TYPE entity_type_from_value(u8 value) {
    return kind_from_byte<ENTITY_TYPE, EntityKinds>(value);
}
ITEM_TYPE item_type_from_value(u8 value) {
    return kind_from_byte<ITEM_TYPE, ItemKinds>(value);
}
TASK_TYPE task_type_from_value(u8 value) {
    return kind_from_byte<TASK_TYPE, TaskKinds>(value);
}
