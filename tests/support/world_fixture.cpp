#include "support/world_fixture.h"

#include "game/world/group_membership.h"

void world_fixture_set_up(IdCounters& ids) {
    init_tilemap(tilemap, ids);
}

void world_fixture_tear_down() {
    shutdown_chunk_groups();
    reset_tilemap_chunk_storage();
    reset_tilemap_chunk_group_storage();
    clear_tilemap(tilemap);
}

void WorldFixture::SetUp() {
    world_fixture_set_up(ids);
}

void WorldFixture::TearDown() {
    world_fixture_tear_down();
}

Chunk& world_fixture_ready_chunk(chunk_key key) {
    Chunk* chunk = init_chunk(key);
    EXPECT_NE(chunk, nullptr);
    chunk->tiles.fill(TILE_TYPE::GRASS);
    chunk->generation_state = ChunkGenerationState::FINALIZING;
    add_chunk_to_a_group_or_make_a_new_one(*chunk);
    chunk->generation_state = ChunkGenerationState::READY;
    note_chunk_traversal_opened(*chunk);
    return *chunk;
}
