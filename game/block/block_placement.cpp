#include "game/block/block_placement.h"

#include "game/world/chunk.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"

namespace {

bool tile_in_chunk(const Chunk& chunk, world_tile tile) {
    return vec2l_equal(chunk_key_of_tile(tile), chunk.key);
}

}  // namespace

bool can_place_block(const Chunk* chunk, world_tile tile) {
    if (chunk == nullptr || !tile_in_chunk(*chunk, tile)) return false;
    return !block_tile_is_occupied(chunk, tile);
}

bool can_place_block_at(const Chunk* chunk, world_tile tile) {
    if (chunk == nullptr || chunk->generation_state != ChunkGenerationState::READY) return false;
    if (!tile_in_chunk(*chunk, tile)) return false;
    if (!tile_is_walkable(get_local_tile(*chunk, world_tile_to_chunk_tile(tile)))) return false;
    return !block_tile_is_occupied(chunk, tile);
}

bool can_place_block_at(world_tile tile) {
    return can_place_block_at(get_chunk_of_tile(tile), tile);
}
