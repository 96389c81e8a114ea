// Item moves and migrations: moves inside one pool and between pools, stockpile tiles, refusals
// with their rollback, the migrations between chunk groups and the emptying of a storage. Every
// test ends with every pool valid.
#include <gtest/gtest.h>

#include "game/item/item_move.h"
#include "game/item/item_pool.h"
#include "game/item/item_slot_storage.h"
#include "game/item/item_spawn.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"
#include "support/item_world.h"

namespace {

constexpr world_tile east_tile{4 * 32 + 2, 3};  // in chunk (4, 0), a second group

ChunkGroup* group_at(world_tile tile) {
    return get_chunk_group(tile);
}

struct ItemMoveTest : ItemWorldFixture {
    void TearDown() override {
        EXPECT_TRUE(all_item_pools_valid());
        ItemWorldFixture::TearDown();
    }

    // A new stack lying at the tile, in the pool of the tile's group.
    item_id ground_stack(world_tile tile, ITEM_TYPE kind = ITEM_TYPE::LOG, s64 count = 5) {
        group_of(chunk_key_of_tile(tile));
        const ItemSpawnResult spawned = spawn_item_in_world(kind, tile, count, player_id{next_owner++});
        EXPECT_TRUE(spawned.ok) << to_underlying(spawned.error);
        return spawned.id;
    }
    // A stack placed in `owner`'s ground slots at a tile that need not lie in that group.
    item_id ground_stack_of(const ItemOwner& owner, world_tile tile) {
        ItemStack stack = create_item_stack(ITEM_TYPE::LOG, 1, item_id{}, player_id{});
        ItemSlot slot;
        slot.owner = owner;
        slot.pos = tile;
        EXPECT_TRUE(item_pool_add(chunk_group_id{owner.key}, stack, slot));
        return stack.id;
    }
    u64 next_owner = 1;
};

TEST_F(ItemMoveTest, NoTileKeepsTheTileAndTheOwnOwnerOnlyMovesIt) {
    const item_id id = ground_stack({3, 3});
    const ItemOwner ground = ground_of({3, 3});
    const ItemLocator before = *get_item_locator(id);
    ASSERT_TRUE(move_item_between_owners(id, ground, std::nullopt));
    EXPECT_EQ(get_item_pos(id), (world_tile{3, 3}));
    ASSERT_TRUE(move_item_between_owners(id, ground, world_tile{0, 0}));  // (0, 0) is a real tile
    EXPECT_EQ(get_item_pos(id), (world_tile{0, 0}));
    EXPECT_EQ(get_item_locator(id), before);
    EXPECT_EQ(group_at({0, 0})->world_item_slots.slots.size(), 1u);
    // The merge of a later spawn finds the stack on its new tile.
    const ItemStack* stack = get_item(id);
    EXPECT_EQ(spawn_item_in_world(ITEM_TYPE::LOG, {0, 0}, 1, stack->owner_id).id, id);
}

TEST_F(ItemMoveTest, AMoveNeverMergesAndKeepsTheSlotNumber) {
    const item_id first = ground_stack({3, 3});
    const item_id second = ground_stack({3, 4});
    const Elf& elf = add_elf({3, 3});
    get_item_slot(second)->index = 12;
    ASSERT_TRUE(move_item_between_owners(first, entity_item_owner(elf.id), std::nullopt));
    ASSERT_TRUE(move_item_between_owners(second, entity_item_owner(elf.id), world_tile{3, 3}));
    ASSERT_EQ(elf.item_slots.slots.size(), 2u);
    const ItemSlot* slot = get_item_slot(second);
    EXPECT_EQ(slot->owner, entity_item_owner(elf.id));
    EXPECT_EQ(slot->index, 12);
    EXPECT_EQ(slot->state, ITEM_SLOT_STATE::OCCUPIED);
    EXPECT_EQ(get_item(first)->count, 5);
    EXPECT_TRUE(group_at({3, 3})->world_item_slots.slots.empty());
}

TEST_F(ItemMoveTest, StockpileTilesFillAndEmptyInPlace) {
    Stockpile& pile = add_stockpile({10, 10}, {12, 11});
    const ItemOwner owner = stockpile_item_owner(pile.id);
    const item_id id = ground_stack({10, 12});
    ASSERT_TRUE(move_item_between_owners(id, owner, world_tile{10, 10}));
    EXPECT_EQ(pile.item_slots.slots[0].stack_id, id);
    EXPECT_EQ(pile.current, 1);
    ASSERT_TRUE(move_item_between_owners(id, owner, world_tile{10, 10}));  // its own tile: nothing
    ASSERT_TRUE(move_item_between_owners(id, owner, world_tile{11, 10}));
    EXPECT_EQ(pile.item_slots.slots[0].stack_id, item_id{});
    EXPECT_EQ(pile.item_slots.slots[0].state, ITEM_SLOT_STATE::NONE);
    EXPECT_EQ(pile.item_slots.slots[1].stack_id, id);
    EXPECT_EQ(pile.current, 1);
    EXPECT_FALSE(move_item_between_owners(id, owner, world_tile{12, 10}));  // outside the area
    EXPECT_EQ(get_item_slot(id), &pile.item_slots.slots[1]);
}

TEST_F(ItemMoveTest, ARefusedTileSendsTheStackBackToItsOwner) {
    Stockpile& pile = add_stockpile({10, 10}, {12, 11});
    const ItemOwner owner = stockpile_item_owner(pile.id);
    const item_id held = ground_stack({10, 12});
    ASSERT_TRUE(move_item_between_owners(held, owner, world_tile{10, 10}));

    // Within one pool: back at the end of the ground's slot list.
    const item_id a = ground_stack({5, 5});
    const item_id b = ground_stack({5, 6});
    EXPECT_FALSE(move_item_between_owners(a, owner, world_tile{10, 10}));
    const auto& ground = group_at({5, 5})->world_item_slots.slots;
    EXPECT_EQ(ground.back().stack_id, a);
    EXPECT_EQ(get_item_pos(a), (world_tile{5, 5}));
    EXPECT_EQ(get_item_slot(b)->owner, ground_of({5, 5}));
    EXPECT_EQ(pile.item_slots.slots[0].stack_id, held);

    // Between pools: back at the end of its own pool, with its goods.
    const item_id far = ground_stack(east_tile, ITEM_TYPE::BERRY, 9);
    ground_stack(east_tile + world_tile{1, 0});
    const chunk_group_id east = get_chunk_group(east_tile)->id;
    EXPECT_FALSE(move_item_between_owners(far, owner, world_tile{10, 10}));
    EXPECT_EQ(get_item_locator(far)->pool_id, east);
    EXPECT_EQ(get_item_locator(far)->stack_index, 1);
    EXPECT_EQ(get_item(far)->count, 9);
    EXPECT_EQ(get_item_owner(far), ground_of(east_tile));
}

TEST_F(ItemMoveTest, MovingIntoAnotherPoolAppendsThereAndFillsTheHole) {
    const item_id a = ground_stack({1, 1});
    const item_id b = ground_stack({1, 2});
    const Elf& elf = add_elf(east_tile);
    const chunk_group_id west = group_at({1, 1})->id;
    ASSERT_TRUE(move_item_between_owners(a, entity_item_owner(elf.id), std::nullopt));
    EXPECT_EQ(get_item_locator(a)->pool_id, get_chunk_group(east_tile)->id);
    EXPECT_EQ(get_item_locator(b), (ItemLocator{west, 0}));
    EXPECT_EQ(get_item_pos(a), (world_tile{1, 1}));  // the stack keeps the tile it was given
    EXPECT_EQ(get_item_owner(a), entity_item_owner(elf.id));
}

TEST_F(ItemMoveTest, MigrationKeepsOwnerSlotAndTile) {
    Elf& elf = add_elf({2, 2});
    const item_id a = ground_stack({2, 2});
    ASSERT_TRUE(move_item_between_owners(a, entity_item_owner(elf.id), std::nullopt));
    const chunk_group_id west = group_at({2, 2})->id;
    EXPECT_TRUE(migrate_item_stack_to_pool(a, west));
    EXPECT_EQ(get_item_locator(a)->pool_id, west);

    const chunk_group_id east = group_of({4, 0}).id;
    ground_stack(east_tile);
    ASSERT_TRUE(migrate_item_stack_to_pool(a, east));
    EXPECT_EQ(get_item_locator(a), (ItemLocator{east, 1}));
    const ItemSlot& slot = elf.item_slots.slots.at(0);
    EXPECT_EQ(slot.pool_id, east);
    EXPECT_EQ(slot.pool_index, 1);
    EXPECT_EQ(slot.pos, (world_tile{2, 2}));
    EXPECT_EQ(get_item_owner(a), entity_item_owner(elf.id));
    EXPECT_FALSE(migrate_item_stack_to_pool(item_id{999}, east));
}

TEST_F(ItemMoveTest, GroundStacksFollowTheirChunksGroup) {
    ChunkGroup& west = group_of({0, 0});
    group_of({4, 0});
    const item_id stay = ground_stack_of(chunk_group_item_owner(west.id), {3, 3});
    const item_id a = ground_stack_of(chunk_group_item_owner(west.id), east_tile);
    const item_id b = ground_stack_of(chunk_group_item_owner(west.id), east_tile + world_tile{0, 1});
    migrate_items_out(&west);
    EXPECT_EQ(get_item_owner(a), ground_of(east_tile));
    EXPECT_EQ(get_item_owner(b), ground_of(east_tile));
    EXPECT_EQ(get_item_pos(b), (east_tile + world_tile{0, 1}));
    EXPECT_EQ(get_item_owner(stay), chunk_group_item_owner(west.id));
    EXPECT_EQ(west.world_item_slots.slots.size(), 1u);
    migrate_items_out(nullptr);
}

TEST_F(ItemMoveTest, ClearingAStorageLeavesNoSlot) {
    Elf& elf = add_elf({2, 2});
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(move_item_between_owners(ground_stack({2, 2 + i}), entity_item_owner(elf.id), std::nullopt));
    }
    ItemSlot orphan;  // names a stack that no longer exists: simply dropped
    orphan.owner = entity_item_owner(elf.id);
    orphan.stack_id = item_id{12345};
    elf.item_slots.slots.insert(elf.item_slots.slots.begin(), orphan);
    for (std::size_t i = 1; i < elf.item_slots.slots.size(); ++i) {
        get_item_pool(get_item_locator(elf.item_slots.slots[i].stack_id)->pool_id)
            ->placements[static_cast<std::size_t>(elf.item_slots.slots[i].pool_index)]
            .slot_index = static_cast<s64>(i);
    }
    ASSERT_TRUE(all_item_pools_valid());
    clear_item_slot_storage(&elf.item_slots);
    EXPECT_TRUE(elf.item_slots.slots.empty());
    EXPECT_TRUE(get_item_pool(group_at({2, 2})->id)->stacks.empty());

    Stockpile& pile = add_stockpile({8, 8}, {10, 9});
    ASSERT_TRUE(move_item_between_owners(ground_stack({1, 1}), stockpile_item_owner(pile.id), world_tile{9, 8}));
    clear_item_slot_storage(&pile.item_slots);
    EXPECT_TRUE(pile.item_slots.slots.empty());
    clear_item_slot_storage(nullptr);
}

TEST_F(ItemMoveTest, RemovalAndTransferOfMissingStacksChangeNothing) {
    const item_id a = ground_stack({1, 1});
    const item_id b = ground_stack({1, 2});
    ASSERT_TRUE(remove_item_from_owner(a));
    EXPECT_EQ(get_item_raw(a), nullptr);
    EXPECT_EQ(get_item_slot(b), &group_at({1, 1})->world_item_slots.slots[0]);
    EXPECT_FALSE(remove_item_from_owner(a));
    EXPECT_FALSE(move_item_between_owners(a, ground_of({1, 1}), std::nullopt));
    EXPECT_FALSE(transfer_item_between_owners(a, ground_of({1, 1}), std::nullopt));
    EXPECT_FALSE(move_item_between_owners(b, entity_item_owner(entity_id{77}), std::nullopt));
    EXPECT_TRUE(transfer_item_between_owners(b, ground_of({1, 1}), world_tile{7, 7}));
    EXPECT_EQ(get_item_pos(b), (world_tile{7, 7}));
}

}  // namespace
