// ItemOwner: who holds an item stack (the ground of a chunk group, an entity, a workshop, a
// stockpile or an exchange), as a kind and the owning record's id. A value; any thread may use it.
#pragma once

#include <string>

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
constexpr ItemOwner stockpile_item_owner(stockpile_id id) {
    return {OWNER_KIND::STOCKPILE, id.value};
}
constexpr ItemOwner exchange_item_owner(block_id id) {
    return {OWNER_KIND::EXCHANGE, id.value};
}

// The owner kind as one bit of a mask, so that the item counts can take several kinds at once.
// The bits do not follow the kinds' values (ENTITY is 4, WORKSHOP 8); NONE and any unknown value
// are 1.
constexpr u8 owner_kind_mask(OWNER_KIND kind) {
    switch (kind) {
        case OWNER_KIND::CHUNK_GROUP:
            return 2;
        case OWNER_KIND::ENTITY:
            return 4;
        case OWNER_KIND::WORKSHOP:
            return 8;
        case OWNER_KIND::STOCKPILE:
            return 16;
        case OWNER_KIND::EXCHANGE:
            return 32;
        default:
            return 1;
    }
}
constexpr u8 owner_kind_mask(const ItemOwner& owner) {
    return owner_kind_mask(owner.kind);
}

// "{KIND, key}" in log lines and assertions.
void append_argument(std::string& out, const ItemOwner& owner);
