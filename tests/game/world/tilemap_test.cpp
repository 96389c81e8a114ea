#include "game/world/tilemap.h"

#include <gtest/gtest.h>

#include "game/block/block_storage.h"
#include "game/entity/cow.h"
#include "support/log_capture.h"
#include "support/world_fixture.h"

namespace {

using Tilemap_Test = WorldFixture;

template <class K>
K& store_block(Chunk& chunk, block_id id, world_tile pos) {
    K block;
    block.id = id;
    block.pos = pos;
    block_storage_add(*chunk.blocks, block);
    Block* stored = find_block_in_storage_by_pos(*chunk.blocks, pos);
    return static_cast<K&>(*stored);
}

TEST_F(Tilemap_Test, ChunksAreCreatedOnceWithConsecutiveSerials) {
    Chunk* first = init_chunk({0, 0});
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(init_chunk({0, 0}), first);
    Chunk* second = init_chunk({-1, 5});
    EXPECT_EQ(first->generation_serial, 1u);
    EXPECT_EQ(second->generation_serial, 2u);
    EXPECT_EQ(second->generation_state, ChunkGenerationState::EMPTY);
    EXPECT_EQ(second->group, nullptr);
    EXPECT_EQ(get_chunk(chunk_key{-1, 5}), second);
    EXPECT_EQ(get_chunk_of_tile({-1, 191}), second);
    EXPECT_EQ(get_chunk(world_pos{-0.5f, 5 * 1024.0f}), second);
    EXPECT_EQ(get_chunk(chunk_key{-1, 6}), nullptr);
}

TEST_F(Tilemap_Test, KeysOutsideTheRangeAndTheChunkAfterTheLimitAreRefused) {
    EXPECT_EQ(init_chunk({chunk_key_limit, 0}), nullptr);
    EXPECT_EQ(init_chunk({0, -chunk_key_limit - 1}), nullptr);
    EXPECT_NE(init_chunk({chunk_key_limit - 1, -chunk_key_limit}), nullptr);
    for (s64 i = 1; i < tilemap_chunk_limit; ++i) {
        ASSERT_NE(init_chunk({i, 0}), nullptr) << i;
    }
    EXPECT_EQ(init_chunk({0, 1}), nullptr);
    // A loaded key is still answered at the limit.
    EXPECT_NE(init_chunk({1, 0}), nullptr);
}

TEST_F(Tilemap_Test, TilesOfMissingChunksLogAndEmptyChunksAreSilent) {
    LogCapture capture;
    EXPECT_EQ(get_tile({40, 0}), TILE_TYPE::NONE);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0], "[Error] [Content] get_tile: chunk (1, 0) missing for tile (40, 0)\n");
    Chunk* chunk = init_chunk({1, 0});
    EXPECT_EQ(get_tile({40, 0}), TILE_TYPE::NONE);
    chunk->tiles[8] = TILE_TYPE::WATER;
    EXPECT_EQ(get_tile({40, 0}), TILE_TYPE::WATER);
    EXPECT_EQ(capture.lines().size(), 1u);
}

TEST_F(Tilemap_Test, TraversableOnlyOnReadyGrassThatIsFreeOrWheat) {
    Chunk* chunk = init_chunk({0, 0});
    chunk->tiles.fill(TILE_TYPE::GRASS);
    chunk->tiles[1] = TILE_TYPE::WATER;
    chunk->generation_state = ChunkGenerationState::FINALIZING;
    EXPECT_FALSE(is_traversable(world_tile{0, 0}));
    chunk->generation_state = ChunkGenerationState::READY;
    note_chunk_traversal_opened(*chunk);
    EXPECT_TRUE(is_traversable(world_tile{0, 0}));
    EXPECT_FALSE(is_traversable(world_tile{1, 0}));
    EXPECT_FALSE(is_traversable(world_tile{-1, 0}));

    store_block<Wheat>(*chunk, block_id{7}, {2, 0});
    register_block_in_chunk(block_id{7}, chunk);
    store_block<Wall>(*chunk, block_id{8}, {3, 0});
    register_block_in_chunk(block_id{8}, chunk);
    ASSERT_TRUE(reserve_block_tile(chunk, {4, 0}, block_id{}));
    ASSERT_TRUE(reserve_block_tile(chunk, {5, 0}, block_id{99}));  // no block has this id
    EXPECT_TRUE(is_traversable(world_tile{2, 0}));
    EXPECT_FALSE(is_traversable(world_tile{3, 0}));
    EXPECT_FALSE(is_traversable(world_tile{4, 0}));
    EXPECT_FALSE(is_traversable(world_tile{5, 0}));
}

TEST_F(Tilemap_Test, OccupancyWritesExpectWhatTheSlotHolds) {
    Chunk* chunk = init_chunk({0, 0});
    const world_tile tile{3, 4};
    EXPECT_EQ(block_occupancy_index(tile), 4 * 32 + 3);
    EXPECT_TRUE(reserve_block_tile(chunk, tile, block_id{}));
    EXPECT_EQ(get_block_occupant_id(chunk, tile), block_tile_reserved);
    EXPECT_TRUE(block_tile_is_occupied(chunk, tile));
    EXPECT_FALSE(reserve_block_tile(chunk, tile, block_id{5}));
    EXPECT_FALSE(release_block_tile(chunk, tile, block_id{5}));
    EXPECT_TRUE(replace_block_tile_reservation(chunk, tile, block_id{}, block_id{7}));
    EXPECT_EQ(get_block_occupant_id(chunk, tile), block_id{7});
    EXPECT_TRUE(release_block_tile(chunk, tile, block_id{7}));
    EXPECT_FALSE(block_tile_is_occupied(chunk, tile));
    EXPECT_FALSE(replace_block_tile_reservation(chunk, tile, block_id{}, block_id{7}));
    EXPECT_FALSE(block_tile_is_occupied(chunk, tile));

    // The tile of a neighbouring chunk has the same index but is not this chunk's.
    const world_tile foreign{35, 4};
    EXPECT_FALSE(reserve_block_tile(chunk, foreign, block_id{1}));
    EXPECT_EQ(get_block_occupant_id(chunk, foreign), block_id{});
    EXPECT_FALSE(reserve_block_tile(nullptr, tile, block_id{1}));
}

TEST_F(Tilemap_Test, BlockLookupsAndRegistration) {
    Chunk* chunk = init_chunk({0, 0});
    Tree& tree = store_block<Tree>(*chunk, block_id{}, {1, 1});
    ASSERT_TRUE(reserve_block_tile(chunk, {1, 1}, block_id{}));
    EXPECT_EQ(get_block_from_pos_raw({1, 1}), &tree);  // a reserved tile is found by position
    change_stored_block_id(*chunk->blocks, tree, block_id{42});
    register_block_in_chunk(block_id{42}, chunk_key{0, 0});
    EXPECT_EQ(get_block_occupant_id(chunk, {1, 1}), block_id{42});
    EXPECT_EQ(get_block(block_id{42}), &tree);
    EXPECT_EQ(get_block_from_chunk({5, 5}, block_id{42}), &tree);
    EXPECT_EQ(get_block_from_pos({1, 1}), &tree);

    tree.state = BLOCK_STATE::DESTROYED;
    EXPECT_EQ(get_block(block_id{42}), nullptr);
    EXPECT_EQ(get_block_raw(block_id{42}), &tree);
    EXPECT_EQ(get_block_from_pos({1, 1}), nullptr);
    EXPECT_EQ(get_block_from_chunk_raw({1, 1}, block_id{42}), &tree);

    clear_chunk_block_world_indices(chunk);
    EXPECT_EQ(get_block_raw(block_id{42}), nullptr);
    EXPECT_FALSE(block_tile_is_occupied(chunk, {1, 1}));
    EXPECT_EQ(find_block_in_storage_by_id(*chunk->blocks, block_id{42}), &tree);
}

TEST_F(Tilemap_Test, RegisteringOnAnotherBlocksTileStops) {
    Chunk* chunk = init_chunk({0, 0});
    store_block<Wall>(*chunk, block_id{3}, {2, 2});
    ASSERT_TRUE(reserve_block_tile(chunk, {2, 2}, block_id{9}));
    EXPECT_DEATH(register_block_in_chunk(block_id{3}, chunk),
                 "block occupancy disagrees while registering id=3 pos=\\(2, 2\\) chunk=\\(0, 0\\)");
}

TEST_F(Tilemap_Test, RememberedIdsRaiseCountersButGeneratedIdsDoNot) {
    ids.next_block_id = 10;
    remember_block_id(block_id{generated_id_bit | 5000});
    EXPECT_EQ(ids.next_block_id, 10);
    remember_block_id(block_id{500});
    EXPECT_EQ(ids.next_block_id, 501);
    remember_block_id(block_id{3});
    EXPECT_EQ(ids.next_block_id, 501);
    remember_entity_id(entity_id{77});
    EXPECT_EQ(ids.next_entity_id, 78);
}

TEST_F(Tilemap_Test, RemovalRefusesGeneratingAndGroupedChunks) {
    Chunk* generating = init_chunk({0, 0});
    generating->generation_state = ChunkGenerationState::GENERATING_TILES;
    EXPECT_FALSE(remove_chunk({0, 0}));
    EXPECT_EQ(get_chunk(chunk_key{0, 0}), generating);
    ready_chunk({5, 5});
    EXPECT_FALSE(remove_chunk({5, 5}));
    EXPECT_FALSE(remove_chunk({9, 9}));

    Chunk* plain = init_chunk({2, 2});
    store_block<Wall>(*plain, block_id{4}, {64, 64});
    register_block_in_chunk(block_id{4}, plain);
    EXPECT_TRUE(remove_chunk({2, 2}));
    EXPECT_EQ(get_chunk(chunk_key{2, 2}), nullptr);
    EXPECT_EQ(get_block_raw(block_id{4}), nullptr);
    // The freed slot serves the next chunk; serials keep counting.
    EXPECT_EQ(init_chunk({2, 2})->generation_serial, 4u);
}

TEST_F(Tilemap_Test, EntitiesAreInTheChunkOfTheirPosition) {
    init_chunk({0, 0});
    Cow cow;
    cow.p = {100, 100};
    EXPECT_TRUE(is_entity_in_chunk(cow, {0, 0}));
    EXPECT_FALSE(is_entity_in_chunk(cow, {1, 0}));
    cow.p = {5000, 5000};
    EXPECT_TRUE(is_entity_in_chunk(cow, {7, 7}));  // neither chunk loaded
    register_entity_in_group(entity_id{3}, nullptr);
    EXPECT_FALSE(tilemap.entity_groups.contains(entity_id{3}));
    register_entity_in_group(entity_id{3}, &tilemap.groups[2]);
    EXPECT_EQ(tilemap.entity_groups.at(entity_id{3}), chunk_group_id{3});
}

TEST_F(Tilemap_Test, TheInvariantCheckStopsOnAChunkThatIsNotReady) {
    Chunk& chunk = ready_chunk({0, 0});
    validate_chunk_runtime_invariants();
    chunk.generation_state = ChunkGenerationState::FINALIZING;
    EXPECT_DEATH(validate_chunk_runtime_invariants(), "group chunk \\(0, 0\\) is not authoritative-ready");
    chunk.generation_state = ChunkGenerationState::READY;
    note_chunk_traversal_opened(chunk);
    chunk.chunk_group = chunk_group_id{5};
    EXPECT_DEATH(validate_chunk_runtime_invariants(), "chunk \\(0, 0\\) has inconsistent group ownership");
    chunk.chunk_group = chunk.group->id;
    chunk.group->chunks.push_back({9, 9});
    chunk.group->chunk_records.push_back(nullptr);
    EXPECT_DEATH(validate_chunk_runtime_invariants(), "active group 1 contains missing chunk \\(9, 9\\)");
    chunk.group->chunks.pop_back();
    chunk.group->chunk_records.pop_back();
}

}  // namespace
