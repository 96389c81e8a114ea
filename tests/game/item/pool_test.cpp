// Item stacks, pools, locators and slot storages: the id counter, adding to and removing from a
// pool with its back-links, the lookups, the owner's pool, and validation reporting a broken pool.
#include <gtest/gtest.h>

#include <limits>

#include "game/item/item_pool.h"
#include "game/item/item_slot_storage.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"
#include "support/item_world.h"
#include "support/log_capture.h"

namespace {

struct ItemPoolTest : ItemWorldFixture {
    // A stack added to the ground of the group at the tile.
    item_id add_ground(world_tile tile, ITEM_TYPE kind = ITEM_TYPE::LOG, s64 count = 1) {
        group_of(chunk_key_of_tile(tile));
        const ItemOwner ground = ground_of(tile);
        ItemStack stack = create_item_stack(kind, count, item_id{}, player_id{});
        ItemSlot slot;
        slot.owner = ground;
        slot.pos = tile;
        EXPECT_TRUE(item_pool_add(chunk_group_id{ground.key}, stack, slot));
        return stack.id;
    }
};

TEST_F(ItemPoolTest, IdsCountFromOneAndStoredIdsRaiseTheCounter) {
    EXPECT_EQ(create_item_stack(ITEM_TYPE::LOG, 1, item_id{}, player_id{}).id, item_id{1});
    EXPECT_EQ(create_item_stack(ITEM_TYPE::LOG, 1, item_id{}, player_id{}).id, item_id{2});
    EXPECT_EQ(create_item_stack(ITEM_TYPE::LOG, 1, item_id{10}, player_id{}).id, item_id{10});
    EXPECT_EQ(create_item_stack(ITEM_TYPE::LOG, 1, item_id{5}, player_id{}).id, item_id{5});
    EXPECT_EQ(next_item_id(), item_id{11});
    note_loaded_item_id(item_id{12});  // equal to the counter: raised by one
    EXPECT_EQ(next_item_id(), item_id{13});
    note_loaded_item_id(item_id{~u64{0}});  // beyond any id the counter hands out
    EXPECT_EQ(next_item_id(), item_id{14});

    ItemStack stack = create_item_stack(ITEM_TYPE::BERRY, 3, item_id{}, player_id{7});
    EXPECT_EQ(stack.revision, 1u);
    EXPECT_EQ(stack.state, ITEM_STATE::NONE);
    stack.revision = std::numeric_limits<u64>::max();
    bump_item_revision(&stack);
    EXPECT_EQ(stack.revision, 1u);
    bump_item_revision(nullptr);
}

TEST_F(ItemPoolTest, RemovalFillsTheHoleWithTheLastStackAndRepointsIt) {
    const world_tile tile{3, 4};
    const item_id a = add_ground(tile), b = add_ground(tile), c = add_ground(tile);
    const chunk_group_id pool_id = get_chunk_group(tile)->id;
    ItemPool& pool = *get_item_pool(pool_id);

    ASSERT_TRUE(item_pool_remove_at(pool_id, 0));
    // The caller removes the slot; here the ground slot of A is dropped by hand to keep the test
    // on the pool alone.
    EXPECT_EQ(pool.stacks[0].id, c);
    EXPECT_EQ(pool.stacks[1].id, b);
    EXPECT_EQ(get_item_locator(c), (ItemLocator{pool_id, 0}));
    EXPECT_FALSE(get_item_locator(a));
    ItemSlotStorage& ground = get_chunk_group(tile)->world_item_slots;
    EXPECT_EQ(ground.slots[static_cast<std::size_t>(pool.placements[0].slot_index)].pool_index, 0);
    ASSERT_TRUE(item_slot_storage_remove(ground_of(tile), &ground, 0));
    EXPECT_TRUE(validate_item_pool(pool_id));

    ASSERT_TRUE(item_pool_remove_at(pool_id, 1));  // the last: nothing moves
    EXPECT_EQ(pool.stacks.size(), 1u);
    EXPECT_EQ(get_item_locator(c), (ItemLocator{pool_id, 0}));
    EXPECT_FALSE(item_pool_remove_at(pool_id, 1));
    EXPECT_FALSE(item_pool_remove_at(pool_id, -1));
}

TEST_F(ItemPoolTest, AddRefusesZeroAndKnownIdsAndStoresRevisionOne) {
    const world_tile tile{1, 1};
    group_of({0, 0});
    const ItemOwner ground = ground_of(tile);
    const chunk_group_id pool_id{ground.key};
    ItemSlot slot;
    slot.owner = ground;
    slot.pos = tile;
    ItemStack no_id;
    EXPECT_FALSE(item_pool_add(pool_id, no_id, slot));

    ItemStack fresh = create_item_stack(ITEM_TYPE::LOG, 2, item_id{}, player_id{});
    fresh.revision = 0;
    ASSERT_TRUE(item_pool_add(pool_id, fresh, slot));
    EXPECT_EQ(get_item(fresh.id)->revision, 1u);

    set_item_state(*get_item_raw(fresh.id), ITEM_STATE::DESTROYED);
    EXPECT_FALSE(item_pool_add(pool_id, fresh, slot));  // a destroyed stack still holds its id
    EXPECT_EQ(get_item(fresh.id), nullptr);
    EXPECT_NE(get_item_raw(fresh.id), nullptr);
    EXPECT_EQ(get_item_slot(fresh.id), nullptr);
    EXPECT_NE(get_item_slot_raw(fresh.id), nullptr);
    EXPECT_FALSE(get_item_pos(fresh.id));
    EXPECT_EQ(get_item_pos_raw(fresh.id), tile);
    EXPECT_EQ(get_item_pool(pool_id)->stacks.size(), 1u);
}

TEST_F(ItemPoolTest, StaleLocatorsAndInactivePoolsFindNothing) {
    const item_id a = add_ground({2, 2});
    const item_id b = add_ground({2, 2});
    // A locator naming an index that now holds another stack is stale.
    set_item_locator(a, *get_item_locator(b));
    EXPECT_EQ(get_item_raw(a), nullptr);
    EXPECT_EQ(get_item_slot_raw(a), nullptr);
    remove_item_locator(a);

    EXPECT_EQ(get_item_pool(chunk_group_id{8}), nullptr);  // one group active
    EXPECT_EQ(get_item_pool(chunk_group_id{9}), nullptr);
    EXPECT_EQ(item_pool_id_for_owner(chunk_group_item_owner(chunk_group_id{9}), {0, 0}), chunk_group_id{9});
    ItemStack stack = create_item_stack(ITEM_TYPE::LOG, 1, item_id{}, player_id{});
    ItemSlot slot;
    slot.owner = chunk_group_item_owner(chunk_group_id{9});
    EXPECT_FALSE(item_pool_add(chunk_group_id{9}, stack, slot));
    EXPECT_EQ(resolve_item_slot_storage(slot.owner), nullptr);
}

TEST_F(ItemPoolTest, OwnersFindTheirPool) {
    const ChunkGroup& first = group_of({0, 0});
    const ChunkGroup& second = group_of({4, 0});
    ASSERT_NE(first.id, second.id);
    const Elf& elf = add_elf({4 * 32 + 1, 3});
    Stockpile& stockpile = add_stockpile({5, 5}, {8, 7});
    EXPECT_EQ(item_pool_id_for_owner(entity_item_owner(elf.id), {0, 0}), second.id);
    // A stockpile's pool follows the given tile, not the stockpile.
    EXPECT_EQ(item_pool_id_for_owner(stockpile_item_owner(stockpile.id), {4 * 32, 0}), second.id);
    EXPECT_EQ(item_pool_id_for_owner(stockpile_item_owner(stockpile.id), {6, 6}), first.id);
    EXPECT_FALSE(item_pool_id_for_owner(stockpile_item_owner(stockpile.id), {-100, 0}));
    EXPECT_FALSE(item_pool_id_for_owner(entity_item_owner(entity_id{999}), {0, 0}));
    EXPECT_FALSE(item_pool_id_for_owner(ItemOwner{}, {0, 0}));
}

TEST_F(ItemPoolTest, OwnerKindMaskBits) {
    const std::pair<OWNER_KIND, u8> cases[] = {{OWNER_KIND::NONE, 1},           {OWNER_KIND::CHUNK_GROUP, 2},
                                               {OWNER_KIND::ENTITY, 4},         {OWNER_KIND::WORKSHOP, 8},
                                               {OWNER_KIND::STOCKPILE, 16},     {OWNER_KIND::EXCHANGE, 32},
                                               {static_cast<OWNER_KIND>(77), 1}};
    for (auto [kind, bit] : cases) EXPECT_EQ(owner_kind_mask(ItemOwner{kind, 1}), bit) << to_underlying(kind);
}

TEST_F(ItemPoolTest, SlotStoragesAppendOrFillTheirTile) {
    Stockpile& stockpile = add_stockpile({10, 5}, {13, 7});
    ASSERT_EQ(stockpile.item_slots.slots.size(), 6u);
    ItemSlotStorage* storage = resolve_item_slot_storage(stockpile_item_owner(stockpile.id));
    ASSERT_EQ(storage, &stockpile.item_slots);

    ItemSlot slot;
    slot.owner = stockpile_item_owner(stockpile.id);
    slot.stack_id = item_id{41};
    slot.state = ITEM_SLOT_STATE::OCCUPIED;
    slot.pos = {13, 5};
    EXPECT_EQ(item_slot_storage_add(storage, slot), -1);  // outside the area
    slot.pos = {12, 6};
    slot.index = 9;  // a slot written onto a tile brings its own number
    EXPECT_EQ(item_slot_storage_add(storage, slot), 5);
    EXPECT_EQ(item_slot_storage_add(storage, slot), 5);  // the same stack again
    EXPECT_EQ(stockpile.current, 1);
    ItemSlot other = slot;
    other.stack_id = item_id{42};
    EXPECT_EQ(item_slot_storage_add(storage, other), -1);
    EXPECT_EQ(stockpile.item_slots.slots[5].stack_id, item_id{41});

    ASSERT_TRUE(item_slot_storage_remove(slot.owner, storage, 5));
    const ItemSlot& emptied = stockpile.item_slots.slots[5];
    EXPECT_EQ(stockpile.item_slots.slots.size(), 6u);
    EXPECT_EQ(emptied.pos, (world_tile{12, 6}));
    EXPECT_EQ(emptied.index, 9);
    EXPECT_EQ(emptied.state, ITEM_SLOT_STATE::NONE);
    EXPECT_EQ(emptied.stack_id, item_id{});
    EXPECT_EQ(emptied.pool_index, -1);
    EXPECT_EQ(stockpile.current, 0);
    EXPECT_EQ(slot_get_stack(&emptied), nullptr);

    ItemSlotStorage plain;
    slot.owner = entity_item_owner(entity_id{3});
    EXPECT_EQ(item_slot_storage_add(&plain, slot), 0);
    EXPECT_EQ(item_slot_storage_add(&plain, slot), 1);  // nothing is tested
    EXPECT_EQ(item_slot_storage_add(nullptr, slot), -1);
    EXPECT_FALSE(item_slot_storage_remove(ItemOwner{}, &plain, 2));
}

TEST_F(ItemPoolTest, RemovingAnEarlierSlotMovesTheLastAndRepointsItsPlacement) {
    const world_tile tile{6, 6};
    const item_id a = add_ground(tile), b = add_ground(tile), c = add_ground(tile);
    ItemSlotStorage& ground = get_chunk_group(tile)->world_item_slots;
    ground.slots[2].index = 77;
    ASSERT_TRUE(item_slot_storage_remove(ground_of(tile), &ground, 0));
    EXPECT_EQ(ground.slots[0].stack_id, c);
    EXPECT_EQ(ground.slots[0].index, 77);  // the moved slot keeps its number
    EXPECT_EQ(get_item_slot_raw(c), &ground.slots[0]);
    EXPECT_EQ(get_item_slot_raw(b), &ground.slots[1]);
    EXPECT_EQ(get_item_slot_raw(a), nullptr);  // its placement points at a slot that names C
}

TEST_F(ItemPoolTest, ValidationNamesTheFirstBrokenLink) {
    const world_tile tile{1, 2};
    add_ground(tile);
    const item_id b = add_ground(tile);
    const chunk_group_id pool_id = get_chunk_group(tile)->id;
    EXPECT_TRUE(validate_item_pool(pool_id));

    LogCapture log;
    get_item_slot_raw(b)->pool_index = 0;
    EXPECT_FALSE(validate_item_pool(pool_id));
    EXPECT_FALSE(validate_item_pool_entry(pool_id, 1));
    EXPECT_TRUE(validate_item_pool_entry(pool_id, 0));
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines()[0].rfind("[Error] [Items] item.pool invalid: slot backlink mismatch pool=1 stack_index=1 "
                                   "stack=2 type=LOG owner={CHUNK_GROUP, 1} slot_index=1 slot_stack=2 slot_pool=1 "
                                   "slot_pool_index=0 slot_state=OCCUPIED slot_pos=(1, 2)",
                                   0),
              0u)
        << log.lines()[0];
    get_item_slot_raw(b)->pool_index = 1;

    remove_item_locator(b);
    log.clear();
    EXPECT_FALSE(validate_item_pool(pool_id));
    EXPECT_EQ(log.lines().at(0),
              "[Error] [Items] item.pool invalid: missing locator pool=1 stack_index=1 stack=2 type=LOG\n");
    log.clear();
    EXPECT_FALSE(validate_item_pool(chunk_group_id{5}));
    EXPECT_EQ(log.lines().at(0), "[Error] [Items] item.pool invalid: missing pool pool=5\n");
}

}  // namespace
