#include "game/block/block_lookups.h"

#include "game/block/block_model.h"
#include "game/block/block_storage.h"
#include "game/world/chunk.h"
#include "game/world/tilemap.h"

namespace {

// A chunk whose generation worker may still be filling its storage is never read.
BlockStorage* searchable_blocks(Chunk* chunk) {
    if (chunk == nullptr || chunk->blocks == nullptr) return nullptr;
    if (chunk->generation_state == ChunkGenerationState::GENERATING_TILES ||
        chunk->generation_state == ChunkGenerationState::TILES_READY) {
        return nullptr;
    }
    return chunk->blocks.get();
}

template <class K>
K* live(K* block) {
    return block != nullptr && !block_has_state(*block, BLOCK_STATE::DESTROYED) ? block : nullptr;
}

template <class K, K* (*find)(BlockStorage&, block_id)>
K* from_chunk_raw(world_tile tile, block_id id) {
    BlockStorage* blocks = searchable_blocks(get_chunk_of_tile(tile));
    return blocks != nullptr ? find(*blocks, id) : nullptr;
}

template <class K, BLOCK_TYPE kind>
K* from_pos_raw(world_tile tile) {
    Block* block = get_block_from_pos_raw(tile);
    return block != nullptr && block->block_type == kind ? static_cast<K*>(block) : nullptr;
}

template <class K, K* (*find)(BlockStorage&, block_id)>
K* globally_raw(block_id id) {
    auto entry = tilemap.block_chunks.find(id);
    if (entry == tilemap.block_chunks.end()) return nullptr;
    BlockStorage* blocks = searchable_blocks(get_chunk(entry->second));
    return blocks != nullptr ? find(*blocks, id) : nullptr;
}

}  // namespace

Bed* get_bed_from_chunk_raw(world_tile tile, block_id id) {
    return from_chunk_raw<Bed, find_bed_in_storage_by_id>(tile, id);
}
Bed* get_bed_from_chunk(world_tile tile, block_id id) {
    return live(get_bed_from_chunk_raw(tile, id));
}
Bed* get_bed_from_pos_raw(world_tile tile) {
    return from_pos_raw<Bed, BLOCK_TYPE::BED>(tile);
}
Bed* get_bed_from_pos(world_tile tile) {
    return live(get_bed_from_pos_raw(tile));
}
Bed* get_bed_globally_raw(block_id id) {
    return globally_raw<Bed, find_bed_in_storage_by_id>(id);
}
Bed* get_bed_globally(block_id id) {
    return live(get_bed_globally_raw(id));
}

Bush* get_bush_from_chunk_raw(world_tile tile, block_id id) {
    return from_chunk_raw<Bush, find_bush_in_storage_by_id>(tile, id);
}
Bush* get_bush_from_chunk(world_tile tile, block_id id) {
    return live(get_bush_from_chunk_raw(tile, id));
}
Bush* get_bush_from_pos_raw(world_tile tile) {
    return from_pos_raw<Bush, BLOCK_TYPE::BUSH>(tile);
}
Bush* get_bush_from_pos(world_tile tile) {
    return live(get_bush_from_pos_raw(tile));
}
Bush* get_bush_globally_raw(block_id id) {
    return globally_raw<Bush, find_bush_in_storage_by_id>(id);
}
Bush* get_bush_globally(block_id id) {
    return live(get_bush_globally_raw(id));
}

Door* get_door_from_chunk_raw(world_tile tile, block_id id) {
    return from_chunk_raw<Door, find_door_in_storage_by_id>(tile, id);
}
Door* get_door_from_chunk(world_tile tile, block_id id) {
    return live(get_door_from_chunk_raw(tile, id));
}
Door* get_door_from_pos_raw(world_tile tile) {
    return from_pos_raw<Door, BLOCK_TYPE::DOOR>(tile);
}
Door* get_door_from_pos(world_tile tile) {
    return live(get_door_from_pos_raw(tile));
}
Door* get_door_globally_raw(block_id id) {
    return globally_raw<Door, find_door_in_storage_by_id>(id);
}
Door* get_door_globally(block_id id) {
    return live(get_door_globally_raw(id));
}

Exchange* get_exchange_from_chunk_raw(world_tile tile, block_id id) {
    return from_chunk_raw<Exchange, find_exchange_in_storage_by_id>(tile, id);
}
Exchange* get_exchange_from_chunk(world_tile tile, block_id id) {
    return live(get_exchange_from_chunk_raw(tile, id));
}
Exchange* get_exchange_from_pos_raw(world_tile tile) {
    return from_pos_raw<Exchange, BLOCK_TYPE::EXCHANGE>(tile);
}
Exchange* get_exchange_from_pos(world_tile tile) {
    return live(get_exchange_from_pos_raw(tile));
}
Exchange* get_exchange_globally_raw(block_id id) {
    return globally_raw<Exchange, find_exchange_in_storage_by_id>(id);
}
Exchange* get_exchange_globally(block_id id) {
    return live(get_exchange_globally_raw(id));
}

IronOre* get_ironore_from_chunk_raw(world_tile tile, block_id id) {
    return from_chunk_raw<IronOre, find_ironore_in_storage_by_id>(tile, id);
}
IronOre* get_ironore_from_chunk(world_tile tile, block_id id) {
    return live(get_ironore_from_chunk_raw(tile, id));
}
IronOre* get_ironore_from_pos_raw(world_tile tile) {
    return from_pos_raw<IronOre, BLOCK_TYPE::IRONORE>(tile);
}
IronOre* get_ironore_from_pos(world_tile tile) {
    return live(get_ironore_from_pos_raw(tile));
}
IronOre* get_ironore_globally_raw(block_id id) {
    return globally_raw<IronOre, find_ironore_in_storage_by_id>(id);
}
IronOre* get_ironore_globally(block_id id) {
    return live(get_ironore_globally_raw(id));
}

Tree* get_tree_from_chunk_raw(world_tile tile, block_id id) {
    return from_chunk_raw<Tree, find_tree_in_storage_by_id>(tile, id);
}
Tree* get_tree_from_chunk(world_tile tile, block_id id) {
    return live(get_tree_from_chunk_raw(tile, id));
}
Tree* get_tree_from_pos_raw(world_tile tile) {
    return from_pos_raw<Tree, BLOCK_TYPE::TREE>(tile);
}
Tree* get_tree_from_pos(world_tile tile) {
    return live(get_tree_from_pos_raw(tile));
}
Tree* get_tree_globally_raw(block_id id) {
    return globally_raw<Tree, find_tree_in_storage_by_id>(id);
}
Tree* get_tree_globally(block_id id) {
    return live(get_tree_globally_raw(id));
}

Wall* get_wall_from_chunk_raw(world_tile tile, block_id id) {
    return from_chunk_raw<Wall, find_wall_in_storage_by_id>(tile, id);
}
Wall* get_wall_from_chunk(world_tile tile, block_id id) {
    return live(get_wall_from_chunk_raw(tile, id));
}
Wall* get_wall_from_pos_raw(world_tile tile) {
    return from_pos_raw<Wall, BLOCK_TYPE::WALL>(tile);
}
Wall* get_wall_from_pos(world_tile tile) {
    return live(get_wall_from_pos_raw(tile));
}
Wall* get_wall_globally_raw(block_id id) {
    return globally_raw<Wall, find_wall_in_storage_by_id>(id);
}
Wall* get_wall_globally(block_id id) {
    return live(get_wall_globally_raw(id));
}

Wheat* get_wheat_from_chunk_raw(world_tile tile, block_id id) {
    return from_chunk_raw<Wheat, find_wheat_in_storage_by_id>(tile, id);
}
Wheat* get_wheat_from_chunk(world_tile tile, block_id id) {
    return live(get_wheat_from_chunk_raw(tile, id));
}
Wheat* get_wheat_from_pos_raw(world_tile tile) {
    return from_pos_raw<Wheat, BLOCK_TYPE::WHEAT>(tile);
}
Wheat* get_wheat_from_pos(world_tile tile) {
    return live(get_wheat_from_pos_raw(tile));
}
Wheat* get_wheat_globally_raw(block_id id) {
    return globally_raw<Wheat, find_wheat_in_storage_by_id>(id);
}
Wheat* get_wheat_globally(block_id id) {
    return live(get_wheat_globally_raw(id));
}

Workshop* get_workshop_from_chunk_raw(world_tile tile, block_id id) {
    return from_chunk_raw<Workshop, find_workshop_in_storage_by_id>(tile, id);
}
Workshop* get_workshop_from_chunk(world_tile tile, block_id id) {
    return live(get_workshop_from_chunk_raw(tile, id));
}
Workshop* get_workshop_from_pos_raw(world_tile tile) {
    return from_pos_raw<Workshop, BLOCK_TYPE::WORKSHOP>(tile);
}
Workshop* get_workshop_from_pos(world_tile tile) {
    return live(get_workshop_from_pos_raw(tile));
}
Workshop* get_workshop_globally_raw(block_id id) {
    return globally_raw<Workshop, find_workshop_in_storage_by_id>(id);
}
Workshop* get_workshop_globally(block_id id) {
    return live(get_workshop_globally_raw(id));
}
