#include "game/block/block_removal.h"

#include "engine/assert.h"
#include "game/block/block_lookups.h"
#include "game/block/block_storage.h"
#include "game/world/chunk.h"
#include "game/world/tilemap.h"

bool remove_block_from_world(world_tile tile, block_id id) {
    Chunk* chunk = get_chunk_of_tile(tile);
    if (chunk == nullptr || chunk->blocks == nullptr) return false;
    Block* block = find_block_in_storage_by_id(*chunk->blocks, id);
    if (block == nullptr) return false;
    // The record's own tile is freed, not the argument: the argument only names the chunk.
    const bool released = release_block_tile(chunk, block->pos, block->id);
    ASSERT(released, "missing occupancy while removing block");
    remove_block_from_storage(*chunk->blocks, *block);
    if (id != block_id{}) tilemap.block_chunks.erase(id);
    return true;
}

void destroy_block_from_chunk(world_tile tile, block_id id) {
    remove_block_from_world(tile, id);
}

bool remove_wall_from_world(world_tile tile, block_id id) {
    return get_wall_from_chunk_raw(tile, id) != nullptr && remove_block_from_world(tile, id);
}
bool remove_bed_from_world(world_tile tile, block_id id) {
    return get_bed_from_chunk_raw(tile, id) != nullptr && remove_block_from_world(tile, id);
}
bool remove_wheat_from_world(world_tile tile, block_id id) {
    return get_wheat_from_chunk_raw(tile, id) != nullptr && remove_block_from_world(tile, id);
}
