// Block: the base record of every block kind (a bed, bush, door, exchange, tree, wall, wheat
// field, workshop or iron ore deposit), a world object standing on exactly one tile. A block
// belongs to the thread that owns its chunk: the main thread outside the chunk-group window, the
// group thread inside it, a generation worker while it populates a fresh chunk.
#pragma once

#include <array>

#include <boost/describe/enum.hpp>

#include "engine/record/describe.h"
#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/object/ids.h"
#include "game/object/object.h"

// There is no flag 1. BUILDING: under construction; DESTROYED: used up, waiting to be removed.
enum class BLOCK_STATE : u8 {
    NONE = 0,
    DESTROYED = 2,
    BUILDING = 4,
};
BOOST_DESCRIBE_ENUM(BLOCK_STATE, NONE, DESTROYED, BUILDING)
constexpr bool flags_enum(Tag<BLOCK_STATE>) {
    return true;
}

// A material still to be delivered before the block can be built. An entry with no material or
// an amount below 1 is empty.
struct NeededMaterial {
    ITEM_TYPE material = ITEM_TYPE::NONE;
    s32 amount = 0;
};
constexpr auto describe(Tag<NeededMaterial>) {
    return record("NeededMaterial", member("material", &NeededMaterial::material),
                  member("amount", &NeededMaterial::amount));
}

inline constexpr std::size_t block_needed_material_count = 8;

struct Block : Object {
    BLOCK_TYPE block_type = BLOCK_TYPE::NONE;
    block_id id{};         // 0 until assigned; the all-ones value is the tile reservation mark, never an id
    player_id owner_id{};  // 0 for the blocks world generation creates
    world_tile pos{};
    s32 health = 0;
    BLOCK_STATE state = BLOCK_STATE::NONE;
    std::array<NeededMaterial, block_needed_material_count> needed_materials{};
    f32 build_progress = 0;
    u64 revision = 1;

    constexpr Block() : Object(OBJECT_TYPE::BLOCK) {}

protected:
    // A kind's defaults: the block defaults with the kind's own tag.
    constexpr explicit Block(BLOCK_TYPE kind) : Object(OBJECT_TYPE::BLOCK), block_type(kind) {}
};
constexpr auto describe(Tag<Block>) {
    return record("Block",
                  notes("Default", Storage, "ExplicitStorage", StorageAdd, FindById, "FindByPosition", "BlockHelpers",
                        Replicate, Persist),
                  base<Object>("object"), member("block_type", &Block::block_type, JsonIgnore),
                  member("id", &Block::id), member("owner_id", &Block::owner_id), member("pos", &Block::pos),
                  member("health", &Block::health), member("state", &Block::state),
                  member("needed_materials", &Block::needed_materials),
                  member("build_progress", &Block::build_progress),
                  member("revision", &Block::revision, NoNetworking, JsonIgnore));
}
