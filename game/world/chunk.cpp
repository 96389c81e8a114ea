#include "game/world/chunk.h"

#include <atomic>

#include "engine/assert.h"
#include "game/block/block.h"
#include "game/block/block_storage.h"
#include "game/world/chunk_regions.h"

Chunk::Chunk() : blocks(std::make_unique<BlockStorage>()), regions(std::make_unique<ChunkRegions>()) {}
Chunk::~Chunk() = default;

bool chunk_is_ready(const Chunk* chunk) {
    return chunk && chunk->generation_state == ChunkGenerationState::READY;
}

namespace {
std::atomic<u64> traversal_revision{1};
std::atomic<u64> closed_count{0};
}  // namespace

u64 chunk_traversal_revision() {
    return traversal_revision.load(std::memory_order_acquire);
}

void note_chunk_traversal_opened(Chunk& chunk) {
    chunk.traversal_revision.fetch_add(1, std::memory_order_acq_rel);
    traversal_revision.fetch_add(1, std::memory_order_acq_rel);
}

void note_chunk_traversal_closed(Chunk& chunk) {
    chunk.traversal_revision.fetch_add(1, std::memory_order_acq_rel);
    closed_count.fetch_add(1, std::memory_order_acq_rel);
}

u64 chunk_traversal_closed_count() {
    return closed_count.load(std::memory_order_acquire);
}

bool chunk_is_generating(const Chunk* chunk) {
    if (!chunk) {
        return false;
    }
    switch (chunk->generation_state) {
        case ChunkGenerationState::GENERATING_TILES:
        case ChunkGenerationState::TILES_READY:
        case ChunkGenerationState::FINALIZING:
            return true;
        default:
            return false;
    }
}

namespace {

s64 local_index(local_tile local) {
    return local.y * chunk_side_tiles + local.x;
}

bool tile_in_chunk(const Chunk* chunk, world_tile tile) {
    return chunk && chunk_key_of_tile(tile, 0) == chunk->key;
}

// The marker and the id 0 written for "reserved" are the same slot value.
block_id occupant_value(block_id id) {
    return id ? id : block_tile_reserved;
}

block_id& occupant_slot(Chunk& chunk, world_tile tile) {
    return chunk.block_occupants[static_cast<std::size_t>(block_occupancy_index(tile))];
}

}  // namespace

bool chunk_contents_readable(const Chunk* chunk) {
    return chunk != nullptr && chunk->generation_state != ChunkGenerationState::GENERATING_TILES &&
           chunk->generation_state != ChunkGenerationState::TILES_READY;
}

TILE_TYPE get_local_tile(const Chunk& chunk, local_tile local) {
    s64 index = local_index(local);
    ASSERT(local.x >= 0 && local.x < chunk_side_tiles && local.y >= 0 && local.y < chunk_side_tiles,
           "local tile % outside chunk %", local, chunk.key);
    return chunk.tiles[static_cast<std::size_t>(index)];
}

bool tile_is_walkable(TILE_TYPE type) {
    return type == TILE_TYPE::GRASS;
}

bool is_traversable(const Chunk* chunk, local_tile local) {
    if (!chunk_is_ready(chunk) || !tile_is_walkable(get_local_tile(*chunk, local))) {
        return false;
    }
    block_id occupant = chunk->block_occupants[static_cast<std::size_t>(local_index(local))];
    if (!occupant) {
        return true;
    }
    if (occupant == block_tile_reserved) {
        return false;
    }
    const Block* block = find_block_in_storage_by_id(*chunk->blocks, occupant);
    return block && block->block_type == BLOCK_TYPE::WHEAT;
}

s64 block_occupancy_index(world_tile tile) {
    local_tile local = world_tile_to_chunk_tile(tile, 0);
    return local_index(local);
}

block_id get_block_occupant_id(const Chunk* chunk, world_tile tile) {
    if (!tile_in_chunk(chunk, tile)) {
        return block_id{};
    }
    return chunk->block_occupants[static_cast<std::size_t>(block_occupancy_index(tile))];
}

bool block_tile_is_occupied(const Chunk* chunk, world_tile tile) {
    return static_cast<bool>(get_block_occupant_id(chunk, tile));
}

bool reserve_block_tile(Chunk* chunk, world_tile tile, block_id id) {
    if (!tile_in_chunk(chunk, tile)) {
        return false;
    }
    block_id& slot = occupant_slot(*chunk, tile);
    if (slot) {
        return false;
    }
    slot = occupant_value(id);
    note_chunk_traversal_closed(*chunk);
    return true;
}

bool replace_block_tile_reservation(Chunk* chunk, world_tile tile, block_id old_id, block_id new_id) {
    if (!tile_in_chunk(chunk, tile)) {
        return false;
    }
    block_id& slot = occupant_slot(*chunk, tile);
    if (slot != occupant_value(old_id)) {
        return false;
    }
    slot = occupant_value(new_id);
    note_chunk_traversal_opened(*chunk);
    return true;
}

bool release_block_tile(Chunk* chunk, world_tile tile, block_id id) {
    if (!tile_in_chunk(chunk, tile)) {
        return false;
    }
    block_id& slot = occupant_slot(*chunk, tile);
    if (slot != occupant_value(id)) {
        return false;
    }
    slot = block_id{};
    note_chunk_traversal_opened(*chunk);
    return true;
}
