#include "game/block/block_lookups.h"

#include "game/block/block_model.h"
#include "game/block/block_storage.h"
#include "game/world/chunk.h"
#include "game/world/tilemap.h"

namespace {

// A chunk whose generation worker may still be filling its storage is never read.
BlockStorage* searchable_blocks(Chunk* chunk) {
    return chunk_contents_readable(chunk) && chunk->blocks != nullptr ? chunk->blocks.get() : nullptr;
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

// By tile through the world store's lookup, which never reads a chunk that is still generating either.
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

// The six lookups of one kind, the same for every kind.
#define BLOCK_KIND_LOOKUPS(kind, K)                                         \
    K* get_##kind##_from_chunk_raw(world_tile tile, block_id id) {          \
        return from_chunk_raw<K, find_##kind##_in_storage_by_id>(tile, id); \
    }                                                                       \
    K* get_##kind##_from_chunk(world_tile tile, block_id id) {              \
        return live(get_##kind##_from_chunk_raw(tile, id));                 \
    }                                                                       \
    K* get_##kind##_from_pos_raw(world_tile tile) {                         \
        return from_pos_raw<K, block_kind_of<K>>(tile);                     \
    }                                                                       \
    K* get_##kind##_from_pos(world_tile tile) {                             \
        return live(get_##kind##_from_pos_raw(tile));                       \
    }                                                                       \
    K* get_##kind##_globally_raw(block_id id) {                             \
        return globally_raw<K, find_##kind##_in_storage_by_id>(id);         \
    }                                                                       \
    K* get_##kind##_globally(block_id id) {                                 \
        return live(get_##kind##_globally_raw(id));                         \
    }

BLOCK_KIND_LOOKUPS(bed, Bed)
BLOCK_KIND_LOOKUPS(bush, Bush)
BLOCK_KIND_LOOKUPS(door, Door)
BLOCK_KIND_LOOKUPS(exchange, Exchange)
BLOCK_KIND_LOOKUPS(ironore, IronOre)
BLOCK_KIND_LOOKUPS(tree, Tree)
BLOCK_KIND_LOOKUPS(wall, Wall)
BLOCK_KIND_LOOKUPS(wheat, Wheat)
BLOCK_KIND_LOOKUPS(workshop, Workshop)
