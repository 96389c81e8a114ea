// The starting bundle, given once and all or nothing, and the rollback of a spawn never journalled.
#include <gtest/gtest.h>

#include "game/item/gold.h"
#include "game/item/item_pool.h"
#include "game/simulation/players_table.h"
#include "game/simulation/starting_bundle.h"
#include "game/world/tile_geometry.h"
#include "support/task_world.h"

namespace {

constexpr player_id newcomer{7};
constexpr world_tile at{5, 5};

struct StartingBundleTest : TaskWorldFixture {
    void SetUp() override {
        TaskWorldFixture::SetUp();
        add_worker_player(newcomer);
        ready_chunk(chunk_key_of_tile(at));
    }
};

TEST_F(StartingBundleTest, IsGivenOnceWithBothStacksJournalled) {
    ASSERT_TRUE(issue_authoritative_starting_bundle(newcomer, at));
    EXPECT_TRUE(get_player(newcomer)->starting_bundle_issued);
    const std::vector<CommittedWorldChange> changes = take_changes();
    s64 gold = 0;
    s64 axes = 0;
    for (const CommittedWorldChange& change : changes) {
        if (change.kind != CommittedWorldObjectKind::ITEM) continue;
        const ItemStack* stack = get_item_raw(item_id{change.id});
        ASSERT_NE(stack, nullptr);
        EXPECT_EQ(stack->owner_id, newcomer);
        if (stack->item_type == ITEM_TYPE::GOLD) gold += stack->count;
        if (stack->item_type == ITEM_TYPE::AXE) axes += stack->count;
    }
    EXPECT_EQ(gold, 1000);
    EXPECT_EQ(axes, 1);
    EXPECT_TRUE(issue_authoritative_starting_bundle(newcomer, at));
    EXPECT_TRUE(take_changes().empty());
}

TEST_F(StartingBundleTest, FailsWithoutLeavingAnythingForAnUnknownPlayerOrAPlaceInNoChunk) {
    EXPECT_FALSE(issue_authoritative_starting_bundle(player_id{99}, at));
    EXPECT_FALSE(issue_authoritative_starting_bundle(newcomer, {90000000, 90000000}));
    EXPECT_FALSE(get_player(newcomer)->starting_bundle_issued);
    EXPECT_TRUE(take_changes().empty());
    EXPECT_TRUE(all_item_pools_valid());
}

TEST_F(StartingBundleTest, RollbackUndoesOnlyAnUntouchedSpawn) {
    const ItemSpawnResult first = spawn_gold(newcomer, at, 1500);
    ASSERT_TRUE(first.ok);
    const ItemSpawnResult added = spawn_gold(newcomer, at, 1000);
    ASSERT_TRUE(added.ok);
    ASSERT_EQ(added.operation, ItemSpawnOperation::UPDATE);
    ASSERT_EQ(added.id, first.id);
    ItemStack& stack = *get_item_raw(first.id);
    EXPECT_FALSE(rollback_unpublished_item_spawn(added, 2500));  // the stack would not survive
    EXPECT_FALSE(rollback_unpublished_item_spawn(added, 0));
    EXPECT_FALSE(rollback_unpublished_item_spawn(first, 1500));  // changed since: revision moved
    ASSERT_TRUE(rollback_unpublished_item_spawn(added, 1000));
    EXPECT_EQ(stack.count, 1500);
    EXPECT_EQ(stack.revision, first.revision);
    EXPECT_TRUE(rollback_unpublished_item_spawn(first, 1500));
    EXPECT_EQ(get_item(first.id), nullptr);
    EXPECT_FALSE(rollback_unpublished_item_spawn(item_spawn_failed(ItemSpawnError::INVALID_COUNT), 1));
    EXPECT_TRUE(all_item_pools_valid());
}

}  // namespace
