// ItemOwner: who holds an item stack (the ground of a chunk group, an entity, a workshop, a
// stockpile or an exchange), as a kind and the owning record's id. A value; any thread may use it.
#pragma once

#include <boost/describe/enum.hpp>

#include "engine/record/describe.h"
#include "engine/types.h"
#include "game/object/ids.h"

enum class OWNER_KIND : u8 {
    NONE = 0,
    CHUNK_GROUP = 1,
    WORKSHOP = 2,
    ENTITY = 3,
    STOCKPILE = 4,
    EXCHANGE = 5,
};
BOOST_DESCRIBE_ENUM(OWNER_KIND, NONE, CHUNK_GROUP, WORKSHOP, ENTITY, STOCKPILE, EXCHANGE)

// Two owners are the same owner when kind and key are both equal.
struct ItemOwner {
    OWNER_KIND kind = OWNER_KIND::NONE;
    // The chunk group id, the workshop's or exchange's block id, the entity id or the stockpile id.
    u64 key = 0;

    friend constexpr bool operator==(const ItemOwner&, const ItemOwner&) = default;
};
constexpr auto describe(Tag<ItemOwner>) {
    return record("ItemOwner", member("kind", &ItemOwner::kind), member("key", &ItemOwner::key));
}

constexpr ItemOwner chunk_group_item_owner(chunk_group_id id) {
    return {OWNER_KIND::CHUNK_GROUP, id.value};
}
constexpr ItemOwner workshop_item_owner(block_id id) {
    return {OWNER_KIND::WORKSHOP, id.value};
}
constexpr ItemOwner entity_item_owner(entity_id id) {
    return {OWNER_KIND::ENTITY, id.value};
}
