// ItemSpawnResult: the answer of every spawn and attach of goods: whether it worked, which stack now
// holds the goods, at which revision, and whether that stack is new (CREATE) or received the goods
// (UPDATE). The caller publishes it through the simulation host, or undoes it; the revision lets it
// see that nothing touched the stack in between. A value; any thread may use it.
#pragma once

#include <boost/describe/enum.hpp>

#include "engine/types.h"
#include "game/object/ids.h"

// The reason of a failed spawn or attach, in the order the operations test them.
enum class ItemSpawnError : u8 {
    NONE = 0,
    INVALID_ITEM_TYPE = 1,  // kept for its value; nothing produces it
    INVALID_ID = 2,
    INVALID_COUNT = 3,
    COUNT_OVERFLOW = 4,
    IDENTITY_CONFLICT = 5,
    MISSING_CHUNK_GROUP = 6,
    CHUNK_GROUP_MISMATCH = 7,
    STORAGE_INSERT_FAILED = 8,
};
BOOST_DESCRIBE_ENUM(ItemSpawnError, NONE, INVALID_ITEM_TYPE, INVALID_ID, INVALID_COUNT, COUNT_OVERFLOW,
                    IDENTITY_CONFLICT, MISSING_CHUNK_GROUP, CHUNK_GROUP_MISMATCH, STORAGE_INSERT_FAILED)

enum class ItemSpawnOperation : u8 {
    NONE = 0,    // failure
    CREATE = 1,  // a new stack was inserted
    UPDATE = 2,  // the goods went into a stack that was already there
};
BOOST_DESCRIBE_ENUM(ItemSpawnOperation, NONE, CREATE, UPDATE)

struct ItemSpawnResult {
    bool ok = false;
    item_id id{};      // the stack holding the goods; 0 on failure
    u64 revision = 0;  // that stack's revision after the operation; 0 on failure
    ItemSpawnOperation operation = ItemSpawnOperation::NONE;
    ItemSpawnError error = ItemSpawnError::NONE;

    friend constexpr bool operator==(const ItemSpawnResult&, const ItemSpawnResult&) = default;
};

constexpr ItemSpawnResult item_spawn_succeeded(item_id id, ItemSpawnOperation operation, u64 revision) {
    return {true, id, revision, operation, ItemSpawnError::NONE};
}
constexpr ItemSpawnResult item_spawn_failed(ItemSpawnError error) {
    return {false, item_id{}, 0, ItemSpawnOperation::NONE, error};
}
