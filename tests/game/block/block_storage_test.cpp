#include <gtest/gtest.h>

#include <vector>

#include "game/block/block_storage.h"

namespace {

template <class K>
K block_at(u64 id, world_tile pos = {}) {
    K block;
    block.id = block_id{id};
    block.pos = pos;
    return block;
}

TEST(BlockStorage, EmptyStorageFindsNothingAndResetsToEmpty) {
    BlockStorage storage;
    EXPECT_EQ(find_bed_in_storage_by_id(storage, block_id{}), nullptr);
    EXPECT_EQ(find_block_in_storage_by_id(storage, block_id{1}), nullptr);
    EXPECT_EQ(find_block_in_storage_by_pos(storage, world_tile{}), nullptr);
    reset_block_storage(storage);
    EXPECT_EQ(storage.count, 0);
}

// A stored record never moves; a freed slot is taken by the next add of its kind.
TEST(BlockStorage, RecordsKeepTheirAddressesAndFreedSlotsAreReused) {
    BlockStorage storage;
    for (u64 id = 1; id <= 3; ++id) block_storage_add(storage, block_at<Bed>(id));
    Bed* first = find_bed_in_storage_by_id(storage, block_id{1});
    Bed* second = find_bed_in_storage_by_id(storage, block_id{2});
    Bed* third = find_bed_in_storage_by_id(storage, block_id{3});
    remove_block_from_storage(storage, *second);
    EXPECT_EQ(find_bed_in_storage_by_id(storage, block_id{2}), nullptr);
    EXPECT_EQ(storage.count, 2);

    block_storage_add(storage, block_at<Bed>(4));
    EXPECT_EQ(find_bed_in_storage_by_id(storage, block_id{1}), first);
    EXPECT_EQ(find_bed_in_storage_by_id(storage, block_id{3}), third);
    EXPECT_EQ(find_bed_in_storage_by_id(storage, block_id{4}), second);
    EXPECT_EQ(storage.count, 3);
}

// A by-id scan looks only at its own kind; the first match in storage order wins.
TEST(BlockStorage, LookupsByIdKeepToTheirKindAndStorageOrder) {
    BlockStorage storage;
    block_storage_add(storage, block_at<Tree>(5, {1, 1}));
    block_storage_add(storage, block_at<Bush>(5, {2, 2}));
    block_storage_add(storage, block_at<Bush>(5, {3, 3}));
    EXPECT_EQ(find_wall_in_storage_by_id(storage, block_id{5}), nullptr);
    ASSERT_NE(find_tree_in_storage_by_id(storage, block_id{5}), nullptr);
    EXPECT_EQ(find_bush_in_storage_by_id(storage, block_id{5})->pos, (world_tile{2, 2}));
    // Across kinds the bush comes first: BLOCK_TYPE order, not the order of adding.
    EXPECT_EQ(find_block_in_storage_by_id(storage, block_id{5})->block_type, BLOCK_TYPE::BUSH);

    remove_block_from_storage(storage, *find_bush_in_storage_by_id(storage, block_id{5}));
    EXPECT_EQ(find_bush_in_storage_by_id(storage, block_id{5})->pos, (world_tile{3, 3}));
}

TEST(BlockStorage, ByTileScanFollowsKindOrderWithIronOreLast) {
    BlockStorage storage;
    block_storage_add(storage, block_at<IronOre>(1, {4, 4}));
    block_storage_add(storage, block_at<Door>(2, {4, 4}));
    block_storage_add(storage, block_at<Wheat>(0, {6, 6}));
    EXPECT_EQ(find_block_in_storage_by_pos(storage, {4, 4})->block_type, BLOCK_TYPE::DOOR);
    // Blocks without an id are found too.
    EXPECT_EQ(find_block_in_storage_by_pos(storage, {6, 6})->block_type, BLOCK_TYPE::WHEAT);
    EXPECT_EQ(find_block_in_storage_by_pos(storage, {5, 5}), nullptr);
}

// Generated blocks are stored with id 0 and receive their ids later.
TEST(BlockStorage, ChangedIdsAreFoundByTheirNewId) {
    BlockStorage storage;
    for (s64 x = 0; x < 30; ++x) block_storage_add(storage, block_at<Tree>(0, {x, 0}));
    Tree* first = find_tree_in_storage_by_id(storage, block_id{});
    for (s64 x = 0; x < 30; ++x) {
        Tree* unassigned = find_tree_in_storage_by_id(storage, block_id{});
        ASSERT_EQ(unassigned->pos.x, x);
        change_stored_block_id(storage, *unassigned, block_id{100 + static_cast<u64>(x)});
    }
    EXPECT_EQ(find_tree_in_storage_by_id(storage, block_id{}), nullptr);
    EXPECT_EQ(find_tree_in_storage_by_id(storage, block_id{100}), first);
    EXPECT_EQ(find_tree_in_storage_by_id(storage, block_id{129})->pos.x, 29);
    EXPECT_EQ(storage.count, 30);

    reset_block_storage(storage);
    EXPECT_EQ(storage.count, 0);
    EXPECT_EQ(find_tree_in_storage_by_id(storage, block_id{100}), nullptr);
}

}  // namespace
