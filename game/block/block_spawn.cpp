#include "game/block/block_spawn.h"

#include <utility>

#include "game/block/block_materials.h"
#include "game/block/block_model.h"
#include "game/block/block_placement.h"
#include "game/block/block_storage.h"
#include "game/world/chunk.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"

// The kinds and their paths into the world:
//
// | kind     | from a spawn spec              | needed at spawn     | attach | insert              | generated |
// |----------|--------------------------------|---------------------|--------|---------------------|-----------|
// | Wall     | spawn_wall                     | Log x 16            | yes    | attach, hydration   | no        |
// | Bed      | spawn_bed                      | Log x 16            | yes    | attach, hydration   | no        |
// | Wheat    | spawn_wheat                    | nothing             | yes    | attach, hydration   | no        |
// | Exchange | spawn_exchange                 | Log x 16            | yes    | attach, hydration   | no        |
// | Workshop | spawn_workshop (its own steps) | by workshop type    | yes    | attach, hydration   | no        |
// | Tree     | none                           |                     | no     | generation, hydration | yes     |
// | IronOre  | none                           |                     | no     | generation, hydration | yes     |
// | Bush     | none                           |                     | no     | generation, hydration | yes     |
// | Door     | none                           |                     | no     | hydration only      | no        |

namespace {

void write_needed_materials(Wall& block) {
    needed_materials_wall(block);
}
void write_needed_materials(Bed& block) {
    needed_materials_bed(block);
}
void write_needed_materials(Wheat& block) {
    needed_materials_wheat(block);
}
void write_needed_materials(Exchange& block) {
    needed_materials_exchange(block);
}
void write_needed_materials(Workshop& block) {
    needed_materials_workshop(block);
}

}  // namespace

BlockSpawnResult block_spawn_ok(block_id id, world_tile pos) {
    return BlockSpawnResult{true, id, pos, BlockSpawnError::NONE};
}

BlockSpawnResult block_spawn_failed(BlockSpawnError error) {
    return BlockSpawnResult{false, block_id{}, world_tile{}, error};
}

template <class K>
BlockSpawnSpec make_block_spawn_spec(player_id owner, world_tile pos, block_id id) {
    return BlockSpawnSpec{block_kind_of<K>, id, owner, pos};
}

template <class K>
void apply_block_spawn_spec(K& block, const BlockSpawnSpec& spec) {
    init_block(block, spec.id, spec.owner_id, spec.pos);
    block.block_type = block_kind_of<K>;
    write_needed_materials(block);
}

template <class K>
K create_block_from_spawn_spec(const BlockSpawnSpec& spec) {
    K block{};
    apply_block_spawn_spec(block, spec);
    return block;
}

template <class K>
BlockSpawnResult spawn_block_in_world(player_id owner, world_tile pos) {
    return spawn_block_in_world_from_spec<K>(make_block_spawn_spec<K>(owner, pos));
}

template <class K>
BlockSpawnResult spawn_block_in_world_from_spec(const BlockSpawnSpec& spec) {
    if (spec.block_type != block_kind_of<K>) return block_spawn_failed(BlockSpawnError::INVALID_BLOCK_TYPE);
    Chunk* chunk = get_chunk_of_tile(spec.pos);
    if (chunk == nullptr) return block_spawn_failed(BlockSpawnError::MISSING_CHUNK);
    BlockSpawnSpec placed = spec;
    if (placed.id == block_id{}) {
        placed.id = next_block_id();
    } else {
        remember_block_id(placed.id);
    }
    return attach_block_to_world<K>(chunk, create_block_from_spawn_spec<K>(placed));
}

template <class K>
BlockSpawnResult attach_block_to_world(Chunk* chunk, K block) {
    if (chunk == nullptr) return block_spawn_failed(BlockSpawnError::MISSING_CHUNK);
    if (block.id == block_id{}) return block_spawn_failed(BlockSpawnError::INVALID_ID);
    if (!can_place_block(chunk, block.pos)) return block_spawn_failed(BlockSpawnError::TILE_NOT_PLACEABLE);
    const block_id id = block.id;
    const world_tile pos = block.pos;
    if (!insert_block_into_world_storage<K>(chunk, std::move(block))) {
        return block_spawn_failed(BlockSpawnError::STORAGE_INSERT_FAILED);
    }
    return block_spawn_ok(id, pos);
}

template <class K>
bool insert_block_into_world_storage(Chunk* chunk, K block) {
    if (chunk == nullptr || chunk->blocks == nullptr) return false;
    if (!vec2l_equal(chunk_key_of_tile(block.pos), chunk->key)) return false;
    const block_id id = block.id;
    const world_tile pos = block.pos;
    if (id == block_tile_reserved) return false;
    if (id != block_id{} && tilemap.block_chunks.contains(id)) return false;
    if (!reserve_block_tile(chunk, pos, id)) return false;
    if (!block_storage_add(*chunk->blocks, std::move(block))) {
        const bool released = release_block_tile(chunk, pos, id);
        ASSERT(released, "failed to roll back occupancy for block id=% pos=%", id, pos);
        return false;
    }
    if (id != block_id{}) tilemap.block_chunks.insert_or_assign(id, chunk->key);
    note_chunk_traversal_opened(*chunk);  // a wheat block lets walkers through its tile
    return true;
}

template <class K>
bool add_generated_block_to_chunk(Chunk* chunk, world_tile tile) {
    if (!can_place_block(chunk, tile)) return false;
    K block{};
    init(block, block_id{}, player_id{}, tile);
    return insert_block_into_world_storage<K>(chunk, std::move(block));
}

BlockSpawnResult spawn_wall(player_id owner, world_tile pos) {
    return spawn_block_in_world<Wall>(owner, pos);
}
BlockSpawnResult spawn_bed(player_id owner, world_tile pos) {
    return spawn_block_in_world<Bed>(owner, pos);
}
BlockSpawnResult spawn_wheat(player_id owner, world_tile pos) {
    return spawn_block_in_world<Wheat>(owner, pos);
}

#define BLOCK_PLACED_KIND(K)                                                           \
    template BlockSpawnSpec make_block_spawn_spec<K>(player_id, world_tile, block_id); \
    template void apply_block_spawn_spec<K>(K&, const BlockSpawnSpec&);                \
    template K create_block_from_spawn_spec<K>(const BlockSpawnSpec&);                 \
    template BlockSpawnResult attach_block_to_world<K>(Chunk*, K);
#define BLOCK_SPAWNED_KIND(K)                                                 \
    template BlockSpawnResult spawn_block_in_world<K>(player_id, world_tile); \
    template BlockSpawnResult spawn_block_in_world_from_spec<K>(const BlockSpawnSpec&);
#define BLOCK_STORED_KIND(K) template bool insert_block_into_world_storage<K>(Chunk*, K);
#define BLOCK_GENERATED_KIND(K) template bool add_generated_block_to_chunk<K>(Chunk*, world_tile);

BLOCK_PLACED_KIND(Wall)
BLOCK_PLACED_KIND(Bed)
BLOCK_PLACED_KIND(Wheat)
BLOCK_PLACED_KIND(Exchange)
BLOCK_PLACED_KIND(Workshop)
BLOCK_SPAWNED_KIND(Wall)
BLOCK_SPAWNED_KIND(Bed)
BLOCK_SPAWNED_KIND(Wheat)
BLOCK_SPAWNED_KIND(Exchange)
BLOCK_STORED_KIND(Bed)
BLOCK_STORED_KIND(Bush)
BLOCK_STORED_KIND(Door)
BLOCK_STORED_KIND(Exchange)
BLOCK_STORED_KIND(Tree)
BLOCK_STORED_KIND(Wall)
BLOCK_STORED_KIND(Wheat)
BLOCK_STORED_KIND(Workshop)
BLOCK_STORED_KIND(IronOre)
BLOCK_GENERATED_KIND(Tree)
BLOCK_GENERATED_KIND(IronOre)
BLOCK_GENERATED_KIND(Bush)
