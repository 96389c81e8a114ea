#include <gtest/gtest.h>

#include "game/block/block_lookups.h"
#include "game/block/block_model.h"
#include "game/block/block_removal.h"
#include "game/block/block_spawn.h"
#include "game/block/block_storage.h"
#include "support/world_fixture.h"

namespace {

struct BlockLookups : WorldFixture {
    Chunk* chunk = nullptr;
    Chunk* other = nullptr;

    void SetUp() override {
        WorldFixture::SetUp();
        chunk = &ready_chunk({0, 0});
        other = &ready_chunk({1, 0});
    }
};

// The raw forms answer destroyed blocks, the plain forms hide them; both answer a block under
// construction.
TEST_F(BlockLookups, RawFormsAnswerDestroyedBlocksAndPlainFormsHideThem) {
    const world_tile tile{3, 4};
    BlockSpawnResult bed = spawn_bed(player_id{1}, tile);
    ASSERT_TRUE(bed.ok);
    Bed* stored = get_bed_from_chunk(tile, bed.id);
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(block_has_state(*stored, BLOCK_STATE::BUILDING));
    EXPECT_EQ(get_bed_from_pos(tile), stored);
    EXPECT_EQ(get_bed_globally(bed.id), stored);

    add_block_state(*stored, BLOCK_STATE::DESTROYED);
    EXPECT_EQ(get_bed_from_chunk_raw(tile, bed.id), stored);
    EXPECT_EQ(get_bed_from_pos_raw(tile), stored);
    EXPECT_EQ(get_bed_globally_raw(bed.id), stored);
    EXPECT_EQ(get_bed_from_chunk(tile, bed.id), nullptr);
    EXPECT_EQ(get_bed_from_pos(tile), nullptr);
    EXPECT_EQ(get_bed_globally(bed.id), nullptr);
}

TEST_F(BlockLookups, LookupsKeepToTheirKindAndTheChunkNamed) {
    BlockSpawnResult wall = spawn_wall(player_id{1}, {5, 5});
    ASSERT_TRUE(wall.ok);
    // Any tile of the chunk names it; a tile of another loaded chunk does not.
    EXPECT_NE(get_wall_from_chunk({31, 31}, wall.id), nullptr);
    EXPECT_EQ(get_wall_from_chunk({32, 0}, wall.id), nullptr);
    EXPECT_EQ(get_wall_from_chunk({-1, 0}, wall.id), nullptr);
    // A wall is no tree, by tile or by id.
    EXPECT_EQ(get_tree_from_pos({5, 5}), nullptr);
    EXPECT_EQ(get_tree_from_chunk({5, 5}, wall.id), nullptr);
    EXPECT_EQ(get_tree_globally(wall.id), nullptr);
    EXPECT_EQ(get_wall_from_pos({6, 5}), nullptr);
}

TEST_F(BlockLookups, GlobalLookupsAnswerNullForUnknownAndReleasedIds) {
    BlockSpawnResult wheat = spawn_wheat(player_id{1}, {40, 2});
    ASSERT_TRUE(wheat.ok);
    EXPECT_NE(get_wheat_globally(wheat.id), nullptr);
    EXPECT_EQ(get_workshop_globally(block_id{}), nullptr);
    EXPECT_EQ(get_wheat_globally(block_id{9999}), nullptr);
    deinit_chunk_contents(other);
    EXPECT_EQ(get_wheat_globally(wheat.id), nullptr);
}

// A chunk being generated is not read, by id or by tile: its worker may be filling the storage and
// the occupancy without a lock. Its integration on the main thread reads it.
TEST_F(BlockLookups, AGeneratingChunkIsNotSearched) {
    BlockSpawnResult wall = spawn_wall(player_id{1}, {2, 2});
    ASSERT_TRUE(wall.ok);
    ASSERT_TRUE(add_generated_block_to_chunk<Tree>(chunk, {4, 4}));  // a reserved tile, found by position
    for (const ChunkGenerationState state :
         {ChunkGenerationState::GENERATING_TILES, ChunkGenerationState::TILES_READY}) {
        SCOPED_TRACE(to_underlying(state));
        chunk->generation_state = state;
        EXPECT_EQ(get_wall_from_chunk_raw({2, 2}, wall.id), nullptr);
        EXPECT_EQ(get_wall_globally_raw(wall.id), nullptr);
        EXPECT_EQ(get_wall_from_pos_raw({2, 2}), nullptr);
        EXPECT_EQ(get_tree_from_pos_raw({4, 4}), nullptr);
        EXPECT_EQ(get_block_from_pos_raw({2, 2}), nullptr);
        EXPECT_EQ(get_block_from_pos_raw({4, 4}), nullptr);
        EXPECT_EQ(get_block_from_chunk_raw({2, 2}, wall.id), nullptr);
        EXPECT_EQ(get_block_raw(wall.id), nullptr);
        EXPECT_EQ(get_tile({2, 2}), TILE_TYPE::NONE);
    }
    chunk->generation_state = ChunkGenerationState::FINALIZING;
    EXPECT_NE(get_wall_from_pos_raw({2, 2}), nullptr);
    EXPECT_NE(get_tree_from_pos_raw({4, 4}), nullptr);
    chunk->generation_state = ChunkGenerationState::READY;
    note_chunk_traversal_opened(*chunk);
    EXPECT_NE(get_wall_globally_raw(wall.id), nullptr);
    EXPECT_NE(get_block_from_pos_raw({2, 2}), nullptr);
}

TEST_F(BlockLookups, RemovalFreesTheTileTheSlotAndTheId) {
    BlockSpawnResult wall = spawn_wall(player_id{1}, {7, 8});
    BlockSpawnResult bed = spawn_bed(player_id{1}, {9, 8});
    ASSERT_TRUE(wall.ok && bed.ok);
    Wall* stored = get_wall_globally(wall.id);
    const s64 count = chunk->blocks->count;

    EXPECT_FALSE(remove_wall_from_world({7, 8}, bed.id));  // a bed is no wall
    EXPECT_FALSE(remove_block_from_world({7, 8}, block_id{777}));
    EXPECT_FALSE(remove_block_from_world({-100, -100}, wall.id));  // no chunk loaded there
    EXPECT_EQ(chunk->blocks->count, count);

    EXPECT_TRUE(remove_wall_from_world({0, 31}, wall.id));  // any tile of the chunk
    EXPECT_EQ(chunk->blocks->count, count - 1);
    EXPECT_FALSE(block_tile_is_occupied(chunk, {7, 8}));
    EXPECT_FALSE(tilemap.block_chunks.contains(wall.id));
    EXPECT_EQ(get_wall_globally_raw(wall.id), nullptr);
    EXPECT_EQ(get_wall_from_pos_raw({7, 8}), nullptr);
    EXPECT_NE(get_bed_globally(bed.id), nullptr);

    // The next wall of the chunk takes the freed slot.
    BlockSpawnResult next = spawn_wall(player_id{1}, {10, 10});
    EXPECT_EQ(get_wall_globally(next.id), stored);
}

TEST_F(BlockLookups, DestroyedAndUnassignedBlocksAreRemovedToo) {
    ASSERT_TRUE(add_generated_block_to_chunk<Tree>(chunk, {1, 1}));
    BlockSpawnResult wall = spawn_wall(player_id{1}, {2, 1});
    add_block_state(*get_wall_globally(wall.id), BLOCK_STATE::DESTROYED);
    EXPECT_TRUE(remove_block_from_world({2, 1}, wall.id));
    EXPECT_FALSE(block_tile_is_occupied(chunk, {2, 1}));

    // Id 0: the first stored block without one, whose tile holds the reservation mark.
    EXPECT_EQ(get_block_occupant_id(chunk, {1, 1}), block_tile_reserved);
    EXPECT_TRUE(remove_block_from_world({1, 1}, block_id{}));
    EXPECT_FALSE(block_tile_is_occupied(chunk, {1, 1}));
    EXPECT_EQ(find_block_in_storage_by_pos(*chunk->blocks, {1, 1}), nullptr);
}

}  // namespace
