#include <gtest/gtest.h>

#include "game/block/block_lookups.h"
#include "game/block/block_materials.h"
#include "game/block/block_model.h"
#include "game/block/block_placement.h"
#include "game/block/block_spawn.h"
#include "game/block/block_storage.h"
#include "support/world_fixture.h"

namespace {

struct BlockSpawn : WorldFixture {
    Chunk* chunk = nullptr;

    void SetUp() override {
        WorldFixture::SetUp();
        chunk = &ready_chunk({0, 0});
    }

    s64 next_counter_id() const { return ids.next_block_id.load(); }
};

TEST_F(BlockSpawn, APlacedWallIsOwnedUnderConstructionAndNeedsLogs) {
    BlockSpawnResult result = spawn_wall(player_id{3}, {4, 5});
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.error, BlockSpawnError::NONE);
    EXPECT_EQ(result.pos, (world_tile{4, 5}));
    Wall* wall = get_wall_globally(result.id);
    ASSERT_NE(wall, nullptr);
    EXPECT_EQ(wall->owner_id, player_id{3});
    EXPECT_EQ(wall->revision, 1u);
    EXPECT_TRUE(block_has_state(*wall, BLOCK_STATE::BUILDING));
    EXPECT_EQ(wall->needed_materials[0].material, ITEM_TYPE::LOG);
    EXPECT_EQ(wall->needed_materials[0].amount, 16);
    EXPECT_EQ(get_block_occupant_id(chunk, {4, 5}), result.id);
    EXPECT_EQ(tilemap.block_chunks.at(result.id), (chunk_key{0, 0}));

    // Wheat needs nothing yet starts under construction too.
    Wheat* wheat = get_wheat_globally(spawn_wheat(player_id{3}, {6, 5}).id);
    ASSERT_NE(wheat, nullptr);
    EXPECT_TRUE(block_has_state(*wheat, BLOCK_STATE::BUILDING));
    EXPECT_EQ(wheat->needed_materials[0].amount, 0);
}

// Every refusal leaves the world as it was; only the id drawn before the attach is lost.
TEST_F(BlockSpawn, RefusalsNameTheirErrorAndChangeNothing) {
    ASSERT_TRUE(add_generated_block_to_chunk<Bush>(chunk, {2, 2}));  // reserved, no id yet
    BlockSpawnResult bed = spawn_bed(player_id{1}, {3, 3});
    ASSERT_TRUE(bed.ok);
    const s64 blocks = chunk->blocks->count;

    struct Case {
        const char* what;
        BlockSpawnSpec spec;
        BlockSpawnError error;
        s64 ids_drawn;
    };
    const Case cases[] = {
        {"unloaded chunk", make_block_spawn_spec<Wall>(player_id{1}, {-1, 0}), BlockSpawnError::MISSING_CHUNK, 0},
        {"another kind", make_block_spawn_spec<Bed>(player_id{1}, {9, 9}), BlockSpawnError::INVALID_BLOCK_TYPE, 0},
        {"occupied tile", make_block_spawn_spec<Wall>(player_id{1}, {3, 3}), BlockSpawnError::TILE_NOT_PLACEABLE, 1},
        {"reserved tile", make_block_spawn_spec<Wall>(player_id{1}, {2, 2}), BlockSpawnError::TILE_NOT_PLACEABLE, 1},
        {"id in use", make_block_spawn_spec<Wall>(player_id{1}, {9, 9}, bed.id), BlockSpawnError::STORAGE_INSERT_FAILED,
         0},
    };
    for (const Case& c : cases) {
        const s64 before = next_counter_id();
        BlockSpawnResult result = spawn_block_in_world_from_spec<Wall>(c.spec);
        EXPECT_FALSE(result.ok) << c.what;
        EXPECT_EQ(result.error, c.error) << c.what;
        EXPECT_EQ(result.id, block_id{}) << c.what;
        EXPECT_EQ(next_counter_id() - before, c.ids_drawn) << c.what;
    }
    EXPECT_EQ(chunk->blocks->count, blocks);
    EXPECT_EQ(get_block_occupant_id(chunk, {2, 2}), block_tile_reserved);
    EXPECT_EQ(get_block_occupant_id(chunk, {9, 9}), block_id{});
    EXPECT_NE(get_bed_globally(bed.id), nullptr);

    Wall unplaced;
    EXPECT_EQ(attach_block_to_world(chunk, unplaced).error, BlockSpawnError::INVALID_ID);
    unplaced.id = block_id{50};
    EXPECT_EQ(attach_block_to_world<Wall>(nullptr, unplaced).error, BlockSpawnError::MISSING_CHUNK);
    unplaced.pos = {40, 0};  // outside the chunk given
    EXPECT_EQ(attach_block_to_world(chunk, unplaced).error, BlockSpawnError::TILE_NOT_PLACEABLE);
}

TEST_F(BlockSpawn, AGivenIdIsUsedAndRaisesTheCounter) {
    BlockSpawnResult result =
        spawn_block_in_world_from_spec<Wall>(make_block_spawn_spec<Wall>(player_id{1}, {1, 1}, block_id{500}));
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.id, block_id{500});
    EXPECT_EQ(next_counter_id(), 501);
}

TEST_F(BlockSpawn, TheInsertRefusesTheMarkerADuplicateAndAnotherChunksTile) {
    Wall marker;
    marker.id = block_tile_reserved;
    marker.pos = {1, 1};
    EXPECT_FALSE(insert_block_into_world_storage(chunk, marker));
    Wall elsewhere;
    elsewhere.id = block_id{77};
    elsewhere.pos = {33, 1};
    EXPECT_FALSE(insert_block_into_world_storage(chunk, elsewhere));
    EXPECT_EQ(chunk->blocks->count, 0);
    EXPECT_FALSE(tilemap.block_chunks.contains(block_id{77}));

    // Generated blocks: id 0, the reservation mark, nothing entered in block_chunks.
    ASSERT_TRUE(add_generated_block_to_chunk<Tree>(chunk, {5, 5}));
    EXPECT_FALSE(add_generated_block_to_chunk<IronOre>(chunk, {5, 5}));
    EXPECT_EQ(get_block_occupant_id(chunk, {5, 5}), block_tile_reserved);
    EXPECT_TRUE(tilemap.block_chunks.empty());
    Tree* tree = find_tree_in_storage_by_id(*chunk->blocks, block_id{});
    ASSERT_NE(tree, nullptr);
    EXPECT_FALSE(block_has_state(*tree, BLOCK_STATE::BUILDING));
    EXPECT_EQ(tree->owner_id, player_id{});
    EXPECT_EQ(tree->health, 100);
    EXPECT_EQ(tree->material, 64);
}

TEST_F(BlockSpawn, PlayersPlaceOnlyOnFreeGrassOfAReadyChunk) {
    chunk->tiles[0] = TILE_TYPE::WATER;  // local tile (0, 0)
    EXPECT_TRUE(can_place_block(chunk, {0, 0}));
    EXPECT_FALSE(can_place_block_at(chunk, {0, 0}));
    EXPECT_TRUE(can_place_block_at({1, 0}));
    EXPECT_FALSE(can_place_block_at(chunk, {32, 0}));
    EXPECT_FALSE(can_place_block_at({-5, -5}));
    chunk->generation_state = ChunkGenerationState::GENERATING_TILES;
    EXPECT_FALSE(can_place_block_at(chunk, {1, 0}));
    EXPECT_TRUE(can_place_block(chunk, {1, 0}));
    chunk->generation_state = ChunkGenerationState::READY;
    note_chunk_traversal_opened(*chunk);
    ASSERT_TRUE(spawn_wall(player_id{1}, {1, 0}).ok);
    EXPECT_FALSE(can_place_block(chunk, {1, 0}));
    EXPECT_FALSE(can_place_block_at({1, 0}));
}

TEST(BlockMaterials, DeliveriesAreBookedAgainstWhatIsStillNeeded) {
    struct Case {
        s64 delivered;
        s32 still_needed;
        s64 returned;
    };
    for (Case c : {Case{20, 0, 4}, Case{5, 11, 0}, Case{-3, 16, 0}, Case{16, 0, 0}}) {
        Wall wall;
        needed_materials_wall(wall);
        EXPECT_EQ(consume_block_material(&wall, ITEM_TYPE::LOG, c.delivered), c.returned) << c.delivered;
        EXPECT_EQ(wall.needed_materials[0].amount, c.still_needed) << c.delivered;
    }
    Wall wall;
    needed_materials_wall(wall);
    EXPECT_EQ(consume_block_material(&wall, ITEM_TYPE::BERRY, 7), 7);
    EXPECT_EQ(consume_block_material(nullptr, ITEM_TYPE::LOG, 7), 7);
    EXPECT_EQ(wall.needed_materials[0].amount, 16);
}

TEST(BlockMaterials, AWorkshopNeedsLogsByItsType) {
    Workshop workshop;
    needed_materials_workshop(workshop);
    EXPECT_EQ(workshop.needed_materials[0].amount, 16);
    workshop.type = WORKSHOP_TYPE::BAKERY;
    needed_materials_workshop(workshop);
    EXPECT_EQ(workshop.needed_materials[0].amount, 20);
    workshop.type = WORKSHOP_TYPE::MILL;
    needed_materials_workshop(workshop);
    EXPECT_EQ(workshop.needed_materials[0].amount, 12);
}

TEST(BlockModel, KindNamesAndIndices) {
    EXPECT_EQ(block_type_name(BLOCK_TYPE::IRONORE), "IronOre");
    EXPECT_EQ(block_type_name(BLOCK_TYPE::NONE), "");
    EXPECT_EQ(block_type_name(static_cast<BLOCK_TYPE>(200)), "");
    EXPECT_EQ(block_type_from_index(0), BLOCK_TYPE::BED);
    EXPECT_EQ(block_type_from_index(8), BLOCK_TYPE::IRONORE);
    EXPECT_EQ(block_type_from_index(9), BLOCK_TYPE::NONE);
    EXPECT_EQ(block_type_from_index(-1), BLOCK_TYPE::NONE);
    EXPECT_TRUE(is_generated_block_id(block_id{(u64{1} << 62) | 5}));
    EXPECT_FALSE(is_generated_block_id(block_id{5}));
}

}  // namespace
