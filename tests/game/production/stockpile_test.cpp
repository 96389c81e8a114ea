// Stockpiles: geometry and slots, creation and ids, slot writes, the next free tile, the choice of
// the best stockpile and removal.
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "support/production_world.h"

namespace {

constexpr player_id owner{7};

using StockpileTest = ProductionWorldFixture;

ItemSlot slot_on(world_tile tile, ITEM_SLOT_STATE state) {
    ItemSlot slot;
    slot.pos = tile;
    slot.state = state;
    return slot;
}

}  // namespace

TEST_F(StockpileTest, AreaGivesSlotsInRowOrder) {
    Stockpile& pile = add_stockpile({10, 5}, {13, 7}, owner);
    EXPECT_EQ(stockpile_width(&pile), 3);
    EXPECT_EQ(stockpile_height(&pile), 2);
    EXPECT_EQ(pile.capacity, 6);
    ASSERT_EQ(pile.item_slots.slots.size(), 6u);
    const std::vector<std::pair<world_tile, s64>> cases{{{10, 5}, 0}, {{12, 5}, 2},  {{10, 6}, 3},
                                                        {{12, 6}, 5}, {{13, 5}, -1}, {{10, 7}, -1}};
    for (const auto& [tile, index] : cases) {
        EXPECT_EQ(stockpile_slot_index(&pile, tile), index) << tile.x << "," << tile.y;
        if (index >= 0) {
            EXPECT_EQ(pile.item_slots.slots[static_cast<std::size_t>(index)].pos, tile);
        }
    }
    EXPECT_EQ(stockpile_slot_index(nullptr, {10, 5}), -1);
    EXPECT_EQ(stockpile_width(nullptr), 0);
}

TEST_F(StockpileTest, EmptyAreaUsesUpItsIdAndTheResetStartsAgain) {
    group_of(chunk_key_of_tile({0, 0}));
    Stockpile* first = create_stockpile_in_world(owner, {0, 0}, {1, 1});
    ASSERT_NE(first, nullptr);
    const stockpile_id first_id = first->id;
    EXPECT_EQ(create_stockpile_in_world(owner, {3, 3}, {3, 5}), nullptr);
    Stockpile* next = create_stockpile_in_world(owner, {2, 2}, {3, 3});
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->id.value, first_id.value + 2);
    note_loaded_stockpile_id(stockpile_id{40});
    EXPECT_EQ(create_stockpile_in_world(owner, {4, 4}, {5, 5})->id.value, 41u);
    deinit_authoritative_stockpiles();
    EXPECT_EQ(create_stockpile_in_world(owner, {4, 4}, {5, 5})->id.value, 1u);
}

TEST_F(StockpileTest, SlotWritesRecountAndOnlySetSlotPublishes) {
    Stockpile& pile = add_stockpile({10, 5}, {12, 6}, owner);
    take_changes();
    const u64 revision = pile.revision;
    EXPECT_FALSE(stockpile_store_slot_in_memory(&pile, slot_on({12, 5}, ITEM_SLOT_STATE::RESERVED)));
    EXPECT_EQ(pile.current, 0);
    EXPECT_TRUE(stockpile_store_slot_in_memory(&pile, slot_on({10, 5}, ITEM_SLOT_STATE::RESERVED)));
    EXPECT_EQ(pile.current, 1);
    EXPECT_EQ(pile.item_slots.slots[0].owner, stockpile_item_owner(pile.id));
    EXPECT_EQ(pile.revision, revision);
    EXPECT_TRUE(take_changes().empty());
    EXPECT_TRUE(stockpile_set_slot(&pile, slot_on({11, 5}, ITEM_SLOT_STATE::RESERVED)));
    EXPECT_EQ(pile.revision, revision + 1);
    EXPECT_EQ(take_changes().size(), 1u);

    pile.revision = std::numeric_limits<u64>::max();
    stockpile_bump_revision(&pile);
    EXPECT_EQ(pile.revision, 1u);
}

TEST_F(StockpileTest, NextTileAndBestStockpileByDistanceThenId) {
    Stockpile& near = add_stockpile({20, 0}, {23, 1}, owner);
    EXPECT_TRUE(stockpile_store_slot_in_memory(&near, slot_on({20, 0}, ITEM_SLOT_STATE::RESERVED)));
    EXPECT_TRUE(stockpile_store_slot_in_memory(&near, slot_on({21, 0}, ITEM_SLOT_STATE::OCCUPIED)));
    EXPECT_EQ(get_next_stockpile_tile(near.id).tile, (world_tile{22, 0}));
    EXPECT_FALSE(get_next_stockpile_tile(stockpile_id{999}).found);

    // (11, 0) lies 11 tiles from both free tiles (22, 0) and (0, 0): the lower id wins.
    const stockpile_id later = add_stockpile({0, 0}, {1, 1}, owner).id;
    ASSERT_LT(near.id, later);
    add_stockpile({12, 0}, {13, 1}, player_id{8});  // nearer, but another player's
    EXPECT_EQ(find_best_stockpile_for_owner(owner, {11, 0})->id, near.id);
    EXPECT_EQ(find_best_stockpile_for_owner(owner, {10, 0})->id, later);
    EXPECT_EQ(find_best_stockpile_for_owner(owner, {12, 0})->id, near.id);

    // A full stockpile is never chosen, however near.
    EXPECT_TRUE(stockpile_store_slot_in_memory(get_stockpile(later), slot_on({0, 0}, ITEM_SLOT_STATE::RESERVED)));
    EXPECT_EQ(find_best_stockpile_for_owner(owner, {1, 0})->id, near.id);
    EXPECT_EQ(find_best_stockpile_for_owner(player_id{9}, {1, 0}), nullptr);
}

TEST_F(StockpileTest, TheOwnersListsChooseAsTheWalkOverEveryStockpile) {
    std::mt19937 random(11);
    const auto below = [&](s64 n) { return static_cast<s64>(random() % static_cast<u32>(n)); };
    for (s64 i = 0; i < 60; ++i) {
        const world_tile start{below(40), below(40)};
        Stockpile& pile = add_stockpile(start, {start.x + 1 + below(3), start.y + 1 + below(3)},
                                        player_id{static_cast<u64>(1 + below(3))});
        // Some stockpiles full, most part taken; overlapping areas, as players may make them.
        for (const ItemSlot& slot : std::vector<ItemSlot>(pile.item_slots.slots)) {
            if (below(3) != 0) continue;
            EXPECT_TRUE(stockpile_store_slot_in_memory(&pile, slot_on(slot.pos, ITEM_SLOT_STATE::RESERVED)));
        }
    }
    std::vector<StockpilesOfOwner> owners = stockpiles_with_room_by_owner();
    for (u64 who = 1; who <= 4; ++who) {
        const auto listed = std::ranges::find(owners, player_id{who}, &StockpilesOfOwner::owner);
        for (const Stockpile* pile : list_stockpiles()) {
            const bool expected = pile->owner_id == player_id{who} && pile->current < pile->capacity;
            const bool present = listed != owners.end() && std::ranges::count(listed->stockpiles, pile) == 1;
            EXPECT_EQ(present, expected) << "stockpile " << pile->id.value;
        }
        for (s64 i = 0; i < 100; ++i) {
            const world_tile source{below(50) - 5, below(50) - 5};
            const Stockpile* among =
                listed == owners.end() ? nullptr : find_best_stockpile_among(listed->stockpiles, source);
            EXPECT_EQ(among, find_best_stockpile_for_owner(player_id{who}, source)) << source.x << "," << source.y;
        }
    }
}

TEST_F(StockpileTest, RemovalRefusesAStockpileHoldingAStack) {
    Stockpile& pile = add_stockpile({10, 5}, {12, 6}, owner);
    const stockpile_id id = pile.id;
    EXPECT_TRUE(stockpile_store_slot_in_memory(&pile, slot_on({10, 5}, ITEM_SLOT_STATE::OCCUPIED)));
    EXPECT_FALSE(remove_stockpile_from_world(id));
    EXPECT_NE(get_stockpile(id), nullptr);
    EXPECT_TRUE(stockpile_store_slot_in_memory(get_stockpile(id), slot_on({10, 5}, ITEM_SLOT_STATE::RESERVED)));
    take_changes();
    EXPECT_TRUE(remove_stockpile_from_world(id));
    EXPECT_EQ(get_stockpile(id), nullptr);
    EXPECT_TRUE(take_changes().empty());
    EXPECT_FALSE(remove_stockpile_from_world(id));
}
