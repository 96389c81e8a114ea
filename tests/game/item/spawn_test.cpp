// Item spawning and attachment: goods of one kind and player pile up on a tile, everything else
// makes a new stack; the refusals and what they leave; attaching to a stockpile; dropping an
// entity's goods onto the ground.
#include <gtest/gtest.h>

#include <limits>

#include "game/item/berry.h"
#include "game/item/item_move.h"
#include "game/item/item_pool.h"
#include "game/item/item_slot_storage.h"
#include "game/item/item_spawn.h"
#include "game/item/log.h"
#include "game/world/group_membership.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"
#include "support/item_world.h"

namespace {

constexpr world_tile tile{4, 4};
constexpr player_id p7{7};
constexpr s64 largest = std::numeric_limits<s64>::max();

struct ItemSpawnTest : ItemWorldFixture {
    void SetUp() override {
        ItemWorldFixture::SetUp();
        group = &group_of({0, 0});
    }
    void TearDown() override {
        EXPECT_TRUE(all_item_pools_valid());
        ItemWorldFixture::TearDown();
    }
    std::size_t ground_slots() const { return group->world_item_slots.slots.size(); }
    ChunkGroup* group = nullptr;
};

TEST_F(ItemSpawnTest, GoodsOfOneKindAndPlayerPileUpOnATile) {
    const ItemSpawnResult first = spawn_log(tile, 10, p7);
    ASSERT_EQ(first.operation, ItemSpawnOperation::CREATE);
    get_item(first.id)->revision = 3;
    const ItemSpawnResult merged = spawn_log(tile, 5, p7);
    EXPECT_EQ(merged, item_spawn_succeeded(first.id, ItemSpawnOperation::UPDATE, 4));
    EXPECT_EQ(get_item(first.id)->count, 15);
    EXPECT_EQ(ground_slots(), 1u);
    EXPECT_EQ(group->item_pool->stacks.size(), 1u);
    EXPECT_EQ(next_item_id(), item_id{3});  // the merged spawn's id was drawn and never used
}

TEST_F(ItemSpawnTest, OtherPlayersKindsAndDestroyedStacksAreLeftAlone) {
    const item_id log7 = spawn_log(tile, 1, p7).id;
    const struct {
        const char* what;
        ItemSpawnResult result;
    } cases[] = {
        {"another player", spawn_log(tile, 1, player_id{8})},
        {"another kind", spawn_berry(tile, 1, p7)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.result.operation, ItemSpawnOperation::CREATE) << c.what;
        EXPECT_NE(c.result.id, log7) << c.what;
        EXPECT_EQ(get_item_slot(c.result.id)->index, 0) << c.what;
        EXPECT_EQ(get_item_slot(c.result.id)->state, ITEM_SLOT_STATE::OCCUPIED) << c.what;
    }
    set_item_state(*get_item(log7), ITEM_STATE::DESTROYED);
    EXPECT_EQ(spawn_log(tile, 1, p7).operation, ItemSpawnOperation::CREATE);
    EXPECT_EQ(ground_slots(), 4u);
}

TEST_F(ItemSpawnTest, TheFirstSlotOfTheTileReceivesAndReservationsStay) {
    const item_id first = spawn_log(tile, 1, p7).id;
    // A second matching stack on the tile, placed past the merge the way a move would.
    const item_id second = spawn_log({5, 5}, 1, p7).id;
    ASSERT_TRUE(move_item_between_owners(second, ground_of(tile), tile));
    set_item_state(*get_item(first), ITEM_STATE::RESERVED);
    EXPECT_EQ(spawn_log(tile, 2, p7).id, first);
    EXPECT_EQ(get_item(first)->count, 3);
    EXPECT_EQ(get_item(first)->state, ITEM_STATE::RESERVED);
    EXPECT_EQ(get_item(second)->count, 1);
}

TEST_F(ItemSpawnTest, CountsStopShortOfOverflowAndRevisionsWrap) {
    const item_id id = spawn_log(tile, largest - 3, p7).id;
    EXPECT_EQ(spawn_log(tile, 5, p7), item_spawn_failed(ItemSpawnError::COUNT_OVERFLOW));
    EXPECT_EQ(get_item(id)->count, largest - 3);
    EXPECT_EQ(ground_slots(), 1u);
    get_item(id)->revision = std::numeric_limits<u64>::max();
    EXPECT_EQ(spawn_log(tile, 3, p7), item_spawn_succeeded(id, ItemSpawnOperation::UPDATE, 1));
    EXPECT_EQ(get_item(id)->count, largest);
}

TEST_F(ItemSpawnTest, RefusalsComeBeforeAnyChange) {
    const ItemOwner ground = chunk_group_item_owner(group->id);
    ItemStack stack = create_item_stack(ITEM_TYPE::LOG, 0, item_id{}, p7);
    EXPECT_EQ(attach_item_stack_mutation(&stack, ground, tile, 0).error, ItemSpawnError::INVALID_COUNT);
    stack.count = -4;
    EXPECT_EQ(attach_item_stack_mutation(&stack, ground, tile, 0).error, ItemSpawnError::INVALID_COUNT);
    EXPECT_EQ(spawn_log(tile, 0, p7).error, ItemSpawnError::INVALID_COUNT);
    EXPECT_EQ(spawn_log(tile, -4, p7).error, ItemSpawnError::INVALID_COUNT);
    EXPECT_EQ(attach_item_stack_mutation(nullptr, ground, tile, 0).error, ItemSpawnError::INVALID_ID);
    ItemStack no_id;
    no_id.count = 1;
    EXPECT_EQ(attach_item_stack_mutation(&no_id, ground, tile, 0).error, ItemSpawnError::INVALID_ID);

    const item_id held = spawn_log(tile, 1, p7).id;
    ItemStack again = *get_item(held);
    EXPECT_EQ(attach_item_stack_mutation(&again, ground, tile, 0).error, ItemSpawnError::IDENTITY_CONFLICT);

    const item_id before = next_item_id();
    EXPECT_EQ(spawn_log({-40, 0}, 1, p7).error, ItemSpawnError::MISSING_CHUNK_GROUP);  // no chunk there
    EXPECT_EQ(next_item_id(), item_id{before.value + 1});                              // the refused spawn drew no id

    ChunkGroup& east = group_of({4, 0});
    ItemStack fresh = create_item_stack(ITEM_TYPE::LOG, 1, item_id{}, p7);
    EXPECT_EQ(attach_item_to_world(nullptr, &fresh, tile).error, ItemSpawnError::MISSING_CHUNK_GROUP);
    EXPECT_EQ(attach_item_to_world(&east, &fresh, tile).error, ItemSpawnError::CHUNK_GROUP_MISMATCH);
    ChunkGroup* idle = find_active_chunk_group(chunk_group_id{3});
    EXPECT_EQ(idle, nullptr);
    EXPECT_EQ(attach_item_to_world(&tilemap.groups[2], &fresh, tile).error, ItemSpawnError::MISSING_CHUNK_GROUP);
    EXPECT_EQ(ground_slots(), 1u);

    fresh.revision = 0;
    EXPECT_EQ(attach_item_to_world(group, &fresh, {9, 9}),
              item_spawn_succeeded(fresh.id, ItemSpawnOperation::CREATE, 1));
    EXPECT_EQ(fresh.revision, 1u);
}

TEST_F(ItemSpawnTest, AStockpileTakesANewStackOnItsTile) {
    Stockpile& pile = add_stockpile({10, 10}, {13, 12});
    const ItemOwner owner = stockpile_item_owner(pile.id);
    ItemStack stack = create_item_stack(ITEM_TYPE::LOG, 4, item_id{}, p7);
    const ItemSpawnResult result = attach_item_stack_mutation(&stack, owner, {11, 11}, 0);
    EXPECT_EQ(result, item_spawn_succeeded(stack.id, ItemSpawnOperation::CREATE, 1));
    EXPECT_EQ(pile.item_slots.slots.size(), 6u);
    EXPECT_EQ(pile.item_slots.slots[4].stack_id, stack.id);
    EXPECT_EQ(pile.current, 1);
    ItemStack second = create_item_stack(ITEM_TYPE::LOG, 4, item_id{}, p7);
    EXPECT_EQ(attach_item_stack_mutation(&second, owner, {11, 11}, 0).error, ItemSpawnError::STORAGE_INSERT_FAILED);
    EXPECT_EQ(get_item_locator(second.id), std::nullopt);
}

TEST_F(ItemSpawnTest, DroppingLandsUnderTheCarrierUnreserved) {
    Elf& elf = add_elf({6, 7});
    const item_id id = spawn_log(tile, 2, p7).id;
    EXPECT_FALSE(drop_entity_item_to_world(id, tile));  // on the ground: no carrier
    ASSERT_TRUE(transfer_item_between_owners(id, entity_item_owner(elf.id), std::nullopt));
    set_item_state(*get_item(id), ITEM_STATE::RESERVED);
    ASSERT_TRUE(drop_entity_item_to_world(id, {1, 1}));
    EXPECT_EQ(get_item_pos(id), (world_tile{6, 7}));
    EXPECT_EQ(get_item_owner(id), ground_of(tile));
    EXPECT_EQ(get_item(id)->state, ITEM_STATE::NONE);

    // A destroyed carrier: the fallback tile.
    ASSERT_TRUE(transfer_item_between_owners(id, entity_item_owner(elf.id), std::nullopt));
    elf.lifecycle_state = ENTITY_STATE::DESTROYED;
    ASSERT_TRUE(drop_entity_item_to_world(id, {1, 1}));
    EXPECT_EQ(get_item_pos(id), (world_tile{1, 1}));

    Stockpile& pile = add_stockpile({10, 10}, {11, 11});
    ASSERT_TRUE(transfer_item_between_owners(id, stockpile_item_owner(pile.id), world_tile{10, 10}));
    EXPECT_FALSE(drop_entity_item_to_world(id, {1, 1}));
}

}  // namespace
