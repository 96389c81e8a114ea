#include "support/path_world.h"

#include "engine/assert.h"
#include "game/block/block_spawn.h"
#include "game/block/wall.h"
#include "game/block/wheat.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"

namespace {

void empty_world() {
    reset_tilemap_chunk_storage();
    clear_tilemap(tilemap);
}

template <class K>
block_id place(PathWorld& world, world_tile tile) {
    Chunk& chunk = world.ready_chunk(chunk_key_of_tile(tile, 0));
    K block;
    block.id = block_id{world.next_block_id++};
    block.pos = tile;
    BlockSpawnResult placed = attach_block_to_world<K>(&chunk, block);
    ASSERT(placed.ok, "test block at % refused: %", tile, placed.error);
    return placed.id;
}

}  // namespace

PathWorld::PathWorld() {
    empty_world();
}

PathWorld::~PathWorld() {
    empty_world();
}

Chunk& PathWorld::ready_chunk(chunk_key key) {
    Chunk* chunk = get_chunk(key);
    if (!chunk) {
        chunk = init_chunk(key);
        ASSERT(chunk, "no chunk for key %", key);
        chunk->tiles.fill(TILE_TYPE::GRASS);
        chunk->generation_state = ChunkGenerationState::READY;
        note_chunk_traversal_opened(*chunk);
    }
    return *chunk;
}

void PathWorld::ready_chunks(chunk_key first, chunk_key last) {
    for (s64 y = first.y; y <= last.y; ++y) {
        for (s64 x = first.x; x <= last.x; ++x) ready_chunk({x, y});
    }
}

void PathWorld::paint(chunk_key key, std::initializer_list<std::string_view> rows) {
    ready_chunk(key);
    s64 y = 0;
    for (std::string_view row : rows) {
        for (s64 x = 0; x < static_cast<s64>(row.size()); ++x) {
            world_tile tile = chunk_tile_to_world_tile(key, {x, y}, 0);
            switch (row[static_cast<std::size_t>(x)]) {
                case '~':
                    water(tile);
                    break;
                case '#':
                    wall(tile);
                    break;
                case 'w':
                    wheat(tile);
                    break;
                default:
                    break;
            }
        }
        ++y;
    }
}

void PathWorld::water(world_tile tile) {
    Chunk& chunk = ready_chunk(chunk_key_of_tile(tile, 0));
    local_tile local = world_tile_to_chunk_tile(tile, 0);
    chunk.tiles[static_cast<std::size_t>(local.y * chunk_side_tiles + local.x)] = TILE_TYPE::WATER;
    // Terrain never changes in a READY chunk of the game, so nothing else notes this closing.
    note_chunk_traversal_closed(chunk);
}

block_id PathWorld::wall(world_tile tile) {
    return place<Wall>(*this, tile);
}

block_id PathWorld::wheat(world_tile tile) {
    return place<Wheat>(*this, tile);
}

void PathWorld::join_group(chunk_key key, u64 id) {
    ASSERT(id >= 1 && id <= static_cast<u64>(chunk_group_count), "no group %", id);
    Chunk& chunk = ready_chunk(key);
    ChunkGroup& group = tilemap.groups[static_cast<std::size_t>(id - 1)];
    group.id = chunk_group_id{id};
    chunk.group = &group;
    chunk.chunk_group = group.id;
}
