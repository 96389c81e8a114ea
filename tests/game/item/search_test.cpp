// Item searches, counts and consumption: which stack each search reserves and what it passes over,
// reservations journalled and hiding a stack from later searches, the comparators, the counts by
// owner kind and reservation, and consuming a workshop-like storage.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>

#include "engine/game_paths.h"
#include "engine/platform/files.h"
#include "game/item/axe.h"
#include "game/item/bread.h"
#include "game/item/item_cdos.h"
#include "game/item/item_count.h"
#include "game/item/item_move.h"
#include "game/item/item_pool.h"
#include "game/item/item_search.h"
#include "game/item/item_slot_storage.h"
#include "game/item/item_spawn.h"
#include "game/item/log.h"
#include "game/simulation/committed_change_journal.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"
#include "support/item_world.h"
#include "support/log_capture.h"
#include "support/temp_directory.h"

namespace {

// The item templates come from a game root where logs are a woodcutting tool of multiplier 3 and
// power 0 (the axe keeps its multiplier 2 and power 1).
class ItemFiles : public testing::Environment {
public:
    void SetUp() override {
        directory_ = std::make_unique<TempDirectory>();
        const std::filesystem::path root = directory_->path;
        std::filesystem::create_directories(root / "data" / "CDO");
        set_game_root(root.string());
        const std::string log_file =
            R"({"tool": {"capability_count": 1, "capabilities": [{"action": "WOODCUTTING", "work_rate_multiplier": 3, )"
            R"("power": 0}, {"action": "NONE", "work_rate_multiplier": 1, "power": 0}, {"action": "NONE", )"
            R"("work_rate_multiplier": 1, "power": 0}, {"action": "NONE", "work_rate_multiplier": 1, "power": 0}]}})";
        ASSERT_TRUE(replace_file_content((root / "data" / "CDO" / "Log.cdo").string(), log_file));
        LogCapture quiet;
        register_item_cdos();
    }
    void TearDown() override { directory_.reset(); }

private:
    std::unique_ptr<TempDirectory> directory_;
};
const testing::Environment* const environment = testing::AddGlobalTestEnvironment(new ItemFiles);

constexpr player_id me{1};
constexpr player_id other{2};

struct ItemSearchTest : ItemWorldFixture {
    void SetUp() override {
        ItemWorldFixture::SetUp();
        home = &group_of({0, 0});
    }
    void TearDown() override {
        EXPECT_TRUE(all_item_pools_valid());
        ItemWorldFixture::TearDown();
    }
    item_id spawn(ITEM_TYPE kind, world_tile tile, s64 count, player_id owner) {
        group_of(chunk_key_of_tile(tile));
        const ItemSpawnResult result = spawn_item_in_world(kind, tile, count, owner);
        EXPECT_EQ(result.operation, ItemSpawnOperation::CREATE);
        return result.id;
    }
    bool journalled_update(item_id id) const {
        for (const CommittedWorldChange& change : home->committed_changes->changes) {
            if (change.kind == CommittedWorldObjectKind::ITEM && change.id == id.value &&
                change.operation == CommittedWorldOperation::UPDATE) {
                return true;
            }
        }
        return false;
    }
    ChunkGroup* home = nullptr;
};

TEST_F(ItemSearchTest, AnyStackGoesNearestFirstPastSmallReservedAndDestroyedOnes) {
    const world_tile site{0, 0};
    const item_id small = spawn(ITEM_TYPE::LOG, {1, 0}, 1, me);
    const item_id reserved = spawn(ITEM_TYPE::LOG, {2, 0}, 5, me);
    const item_id destroyed = spawn(ITEM_TYPE::LOG, {3, 0}, 5, me);
    const item_id theirs = spawn(ITEM_TYPE::LOG, {4, 0}, 5, other);
    const item_id mine = spawn(ITEM_TYPE::LOG, {6, 0}, 5, me);
    spawn(ITEM_TYPE::BERRY, {0, 1}, 5, me);
    set_item_state(*get_item(reserved), ITEM_STATE::RESERVED);
    set_item_state(*get_item(destroyed), ITEM_STATE::DESTROYED);

    EXPECT_EQ(find_best_item(ITEM_TYPE::LOG, site, 2), theirs);  // whoever owns it
    EXPECT_TRUE(has_item_state(*get_item(theirs), ITEM_STATE::RESERVED));
    EXPECT_EQ(get_item(theirs)->revision, 2u);
    EXPECT_TRUE(journalled_update(theirs));
    EXPECT_EQ(find_best_item(ITEM_TYPE::LOG, site, 2), mine);  // the first is hidden now
    EXPECT_EQ(find_best_item(ITEM_TYPE::LOG, site, 2), std::nullopt);
    EXPECT_EQ(find_best_log(site), small);

    clear_item_state(*get_item(mine), ITEM_STATE::RESERVED);  // its holder lets it go
    EXPECT_EQ(find_best_item(ITEM_TYPE::LOG, site, 2), mine);
}

TEST_F(ItemSearchTest, OnlyGroundStacksAreHauled) {
    const Elf& elf = add_elf({1, 1});
    const item_id carried = spawn(ITEM_TYPE::LOG, {1, 1}, 5, me);
    ASSERT_TRUE(move_item_between_owners(carried, entity_item_owner(elf.id), std::nullopt));
    EXPECT_EQ(find_best_log({0, 0}), std::nullopt);
}

TEST_F(ItemSearchTest, OwnedItemsLieOnTheGroundOrInAStockpileAndOnAPath) {
    const world_tile origin{0, 0};
    // Equally far: the lower id wins.
    const item_id low = spawn(ITEM_TYPE::BREAD, {3, 0}, 1, me);
    const item_id high = spawn(ITEM_TYPE::BREAD, {0, 3}, 1, me);
    spawn(ITEM_TYPE::BREAD, {1, 0}, 1, other);
    EXPECT_EQ(find_best_owned_item(ITEM_TYPE::BREAD, me, origin, 1), low);
    EXPECT_TRUE(journalled_update(low));
    EXPECT_EQ(find_best_owned_item(ITEM_TYPE::BREAD, me, origin, 1), high);
    EXPECT_EQ(find_best_owned_item(ITEM_TYPE::BREAD, me, origin, 1), std::nullopt);

    // Carried by an elf worker: never; in a stockpile: yes.
    const Elf& elf = add_elf({2, 2});
    const item_id carried = spawn(ITEM_TYPE::BREAD, {1, 1}, 1, me);
    ASSERT_TRUE(move_item_between_owners(carried, entity_item_owner(elf.id), std::nullopt));
    EXPECT_EQ(find_best_owned_item(ITEM_TYPE::BREAD, me, origin, 1), std::nullopt);
    Stockpile& pile = add_stockpile({30, 30}, {32, 32}, me);
    const item_id stored = spawn(ITEM_TYPE::BREAD, {9, 9}, 1, me);
    ASSERT_TRUE(move_item_between_owners(stored, stockpile_item_owner(pile.id), world_tile{31, 31}));
    // The nearer bread lies in a chunk that no route reaches (chunk (-1, 0) is not loaded).
    spawn(ITEM_TYPE::BREAD, {-33, 0}, 1, me);
    LogCapture quiet;
    EXPECT_EQ(find_best_owned_item(ITEM_TYPE::BREAD, me, {1, 0}, 1), stored);
}

TEST_F(ItemSearchTest, ToolsGoByMultiplierThenNearnessToTheWork) {
    const world_tile worker{0, 0};
    const world_tile work{30, 30};
    const item_id near_axe = spawn(ITEM_TYPE::AXE, {1, 1}, 1, me);
    const item_id far_axe = spawn(ITEM_TYPE::AXE, {28, 28}, 1, me);
    const item_id log_tool = spawn(ITEM_TYPE::LOG, {2, 1}, 1, me);
    spawn(ITEM_TYPE::AXE, {29, 29}, 1, other);

    // Power 1 leaves the logs (power 0) out; the axe nearer the work wins, however far from the worker.
    EXPECT_EQ(find_best_owned_tool(TOOL_ACTION::WOODCUTTING, me, worker, work, 1), far_axe);
    EXPECT_TRUE(journalled_update(far_axe));
    // At power 0 the logs' multiplier of 3 beats the nearer axe.
    EXPECT_EQ(find_best_owned_tool(TOOL_ACTION::WOODCUTTING, me, worker, work, 0), log_tool);
    EXPECT_EQ(find_best_owned_tool(TOOL_ACTION::WOODCUTTING, me, worker, work, 0), near_axe);
    EXPECT_EQ(find_best_owned_tool(TOOL_ACTION::WOODCUTTING, me, worker, work, 0), std::nullopt);
    EXPECT_EQ(find_best_owned_tool(TOOL_ACTION::MINING, me, worker, work, 0), std::nullopt);

    Stockpile& pile = add_stockpile({5, 5}, {6, 6}, me);
    const item_id stored = spawn(ITEM_TYPE::AXE, {3, 3}, 1, me);
    ASSERT_TRUE(move_item_between_owners(stored, stockpile_item_owner(pile.id), world_tile{5, 5}));
    EXPECT_EQ(find_best_owned_tool(TOOL_ACTION::WOODCUTTING, me, worker, work, 0), std::nullopt);
}

TEST_F(ItemSearchTest, NoActiveGroupFindsAndCountsNothing) {
    EXPECT_EQ(find_best_log({0, 0}), std::nullopt);
    EXPECT_EQ(item_amount(me, ITEM_TYPE::LOG, 0xFF, ITEM_RESERVATION_FILTER::ANY), 0);
    EXPECT_EQ(item_amount_all_owners(ITEM_TYPE::LOG, 0xFF, ITEM_RESERVATION_FILTER::ANY), 0);
}

TEST(ItemSearchKeys, Comparators) {
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    const f32 inf = std::numeric_limits<f32>::infinity();
    EXPECT_EQ(compare_float_keys(1, 2), -1);
    EXPECT_EQ(compare_float_keys(2, 1), 1);
    EXPECT_EQ(compare_float_keys(nan, 1), 0);
    EXPECT_EQ(compare_float_keys(inf, inf), 0);
    EXPECT_EQ(compare_itemkeys({item_id{9}, 1}, {item_id{1}, 1}), 0);
    EXPECT_EQ(compare_itemkeys_by_distance_then_id({item_id{9}, 1}, {item_id{1}, 1}), 1);
    EXPECT_EQ(compare_itemkeys_by_distance_then_id({item_id{9}, 0}, {item_id{1}, 1}), -1);
    EXPECT_EQ(compare_toolkeys({item_id{1}, 3, 100}, {item_id{2}, 2, 1}), -1);
    EXPECT_EQ(compare_toolkeys({item_id{1}, 2, 100}, {item_id{2}, 2, 1}), 1);
    // A NaN multiplier compares equal and does not fall through to the distances.
    EXPECT_EQ(compare_toolkeys({item_id{1}, nan, 100}, {item_id{2}, 2, 1}), 0);
}

TEST_F(ItemSearchTest, AmountsByOwnerKindAndReservation) {
    const Elf& elf = add_elf({1, 1}, me);
    spawn(ITEM_TYPE::LOG, {1, 0}, 3, me);
    const item_id reserved = spawn(ITEM_TYPE::LOG, {2, 0}, 4, me);
    const item_id carried = spawn(ITEM_TYPE::LOG, {3, 0}, 5, me);
    const item_id gone = spawn(ITEM_TYPE::LOG, {4, 0}, 100, me);
    spawn(ITEM_TYPE::LOG, {5, 0}, 7, other);
    set_item_state(*get_item(reserved), ITEM_STATE::RESERVED);
    set_item_state(*get_item(gone), ITEM_STATE::DESTROYED);
    ASSERT_TRUE(move_item_between_owners(carried, entity_item_owner(elf.id), std::nullopt));

    const u8 ground = owner_kind_mask(OWNER_KIND::CHUNK_GROUP);
    const u8 carriers = owner_kind_mask(OWNER_KIND::ENTITY);
    const struct {
        u8 kinds;
        ITEM_RESERVATION_FILTER filter;
        s64 mine, all;
    } cases[] = {
        {0xFF, ITEM_RESERVATION_FILTER::ANY, 12, 19},         {ground, ITEM_RESERVATION_FILTER::ANY, 7, 14},
        {ground, ITEM_RESERVATION_FILTER::UNRESERVED, 3, 10}, {ground, ITEM_RESERVATION_FILTER::RESERVED, 4, 4},
        {carriers, ITEM_RESERVATION_FILTER::ANY, 5, 5},       {0, ITEM_RESERVATION_FILTER::ANY, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(item_amount(me, ITEM_TYPE::LOG, c.kinds, c.filter), c.mine) << int{c.kinds};
        EXPECT_EQ(item_amount_all_owners(ITEM_TYPE::LOG, c.kinds, c.filter), c.all) << int{c.kinds};
    }
    EXPECT_EQ(item_amount_in_pool(nullptr, me, true, ITEM_TYPE::LOG, 0xFF, ITEM_RESERVATION_FILTER::ANY), 0);

    // Two stacks of nearly the largest count, as a row may hold them: the totals saturate.
    constexpr s64 largest = std::numeric_limits<s64>::max();
    spawn(ITEM_TYPE::BREAD, {6, 0}, largest - 1, me);
    spawn(ITEM_TYPE::BREAD, {7, 0}, largest - 1, me);
    spawn(ITEM_TYPE::BREAD, {200, 0}, largest - 1, other);
    EXPECT_EQ(item_amount(me, ITEM_TYPE::BREAD, ground, ITEM_RESERVATION_FILTER::ANY), largest);
    EXPECT_EQ(item_amount_all_owners(ITEM_TYPE::BREAD, ground, ITEM_RESERVATION_FILTER::ANY), largest);
    EXPECT_EQ(add_item_counts(-largest, -largest), std::numeric_limits<s64>::min());
}

TEST_F(ItemSearchTest, ConsumptionTakesSlotsInOrderAndRecordsEachChange) {
    Elf& holder = add_elf({1, 1});
    const item_id three = spawn(ITEM_TYPE::FLOUR, {1, 0}, 3, me);
    const item_id five = spawn(ITEM_TYPE::FLOUR, {2, 0}, 5, me);
    const item_id reserved = spawn(ITEM_TYPE::FLOUR, {3, 0}, 2, me);
    for (item_id id : {three, five, reserved}) {
        ASSERT_TRUE(move_item_between_owners(id, entity_item_owner(holder.id), std::nullopt));
    }
    set_item_state(*get_item(reserved), ITEM_STATE::RESERVED);
    ItemSlotStorage* storage = &holder.item_slots;
    EXPECT_EQ(sum_items_of_type_in_storage(storage, ITEM_TYPE::FLOUR), 10);  // reserved ones count
    EXPECT_EQ(sum_items_of_type_in_storage(storage, ITEM_TYPE::BREAD), 0);
    EXPECT_EQ(sum_items_of_type_in_storage(nullptr, ITEM_TYPE::FLOUR), 0);

    std::vector<ItemConsumption> records;
    EXPECT_EQ(consume_items_of_type_in_storage(storage, ITEM_TYPE::FLOUR, 4, &records), 4);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].stack_id, three);
    EXPECT_EQ(records[0].operation, CommittedWorldOperation::DESTROY);
    EXPECT_EQ(records[0].previous_count, 3);
    EXPECT_EQ(records[1].operation, CommittedWorldOperation::UPDATE);
    EXPECT_EQ(records[1].previous_count, 5);
    EXPECT_EQ(records[1].previous_revision, 1u);
    EXPECT_EQ(get_item_raw(three)->count, 3);  // a used-up stack keeps its count
    EXPECT_EQ(get_item(three), nullptr);
    EXPECT_EQ(get_item(five)->count, 4);
    EXPECT_EQ(get_item(five)->revision, 2u);

    // Exactly a stack's count destroys it rather than leaving 0; too little gives what there is.
    records.clear();
    EXPECT_EQ(consume_items_of_type_in_storage(storage, ITEM_TYPE::FLOUR, 4, &records), 4);
    EXPECT_EQ(records.at(0).operation, CommittedWorldOperation::DESTROY);
    EXPECT_EQ(consume_items_of_type_in_storage(storage, ITEM_TYPE::FLOUR, 10, nullptr), 2);
    EXPECT_EQ(get_item(reserved), nullptr);
    EXPECT_EQ(consume_items_of_type_in_storage(storage, ITEM_TYPE::FLOUR, 0, nullptr), 0);
    EXPECT_EQ(consume_items_of_type_in_storage(nullptr, ITEM_TYPE::FLOUR, 5, nullptr), 0);

    for (const world_tile tile : {world_tile{4, 0}, world_tile{5, 0}}) {
        const item_id huge = spawn(ITEM_TYPE::BREAD, tile, std::numeric_limits<s64>::max() - 1, me);
        ASSERT_TRUE(move_item_between_owners(huge, entity_item_owner(holder.id), std::nullopt));
    }
    EXPECT_EQ(sum_items_of_type_in_storage(storage, ITEM_TYPE::BREAD), std::numeric_limits<s64>::max());
}

}  // namespace
