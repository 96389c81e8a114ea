// Stockpile hauling: which loose stacks become haul tasks, for whom and into which slot, what the
// transaction reserves and publishes, and the release of a haul that ends without delivering.
#include <gtest/gtest.h>

#include "game/item/item_pool.h"
#include "game/production/stockpile_hauling.h"
#include "game/simulation/players_table.h"
#include "game/task/stockpile_haul_task.h"
#include "game/task/task_storage.h"
#include "game/world/simulation_time.h"
#include "support/production_world.h"

namespace {

constexpr player_id owner{7};

struct HaulingTest : ProductionWorldFixture {
    void SetUp() override {
        ProductionWorldFixture::SetUp();
        add_worker_player(owner);
    }
    // The owner's haul tasks in id order, queued or already taken by the idle elf worker.
    std::vector<StockpileHaulTask*> queued() {
        std::vector<StockpileHaulTask*> out;
        TaskManager& manager = manager_of(owner);
        for (u64 id = 1; id < 64; ++id) {
            Task* task = find_task_in_storage_by_id(*manager.tasks, task_id{id});
            if (task != nullptr && task->task_type == TASK_TYPE::STOCKPILEHAULTASK) {
                out.push_back(static_cast<StockpileHaulTask*>(task));
            }
        }
        return out;
    }
};

}  // namespace

TEST_F(HaulingTest, EachQualifyingLogGetsItsOwnSlot) {
    const entity_id worker = add_elf({5, 5}, owner).id;
    Stockpile& pile = add_stockpile({10, 5}, {12, 6}, owner);
    const item_id first = spawn_stack({4, 5}, ITEM_TYPE::LOG, 3);
    const item_id second = spawn_stack({6, 5}, ITEM_TYPE::LOG, 1, player_id{42});
    spawn_stack({5, 6}, ITEM_TYPE::BERRY, 2);
    const item_id reserved = spawn_stack({5, 4}, ITEM_TYPE::LOG, 2);
    set_item_state(*get_item_raw(reserved), ITEM_STATE::RESERVED);
    const u64 revision = pile.revision;
    take_changes();

    EXPECT_EQ(schedule_stockpile_hauling(), 2);
    const std::vector<StockpileHaulTask*> tasks = queued();
    ASSERT_EQ(tasks.size(), 2u);
    std::vector<item_id> stacks{tasks[0]->itemid, tasks[1]->itemid};
    EXPECT_TRUE((stacks == std::vector{first, second}) || (stacks == std::vector{second, first}));
    EXPECT_EQ(tasks[0]->location, (world_tile{10, 5}));
    EXPECT_EQ(tasks[1]->location, (world_tile{11, 5}));
    EXPECT_EQ(tasks[0]->stockpileid, pile.id);
    EXPECT_EQ(tasks[0]->haul_state, HAUL_STATE::START);
    EXPECT_EQ(tasks[0]->parent_id, task_id{});
    EXPECT_EQ(tasks[0]->assigned_elf_id, worker);  // the idle elf worker was woken and took it
    EXPECT_EQ(pile.current, 2);
    EXPECT_EQ(pile.revision, revision + 2);
    EXPECT_EQ(pile.item_slots.slots[0].state, ITEM_SLOT_STATE::RESERVED);
    EXPECT_EQ(pile.item_slots.slots[0].stack_id, item_id{});
    EXPECT_TRUE(has_item_state(*get_item_raw(first), ITEM_STATE::RESERVED));
    const auto changes = take_changes();
    EXPECT_TRUE(change_of(changes, CommittedWorldObjectKind::TASK_TREE, tasks[0]->id.value).has_value());
    EXPECT_TRUE(change_of(changes, CommittedWorldObjectKind::STOCKPILE, pile.id.value).has_value());
    EXPECT_TRUE(change_of(changes, CommittedWorldObjectKind::ITEM, first.value).has_value());

    // Nothing is scheduled twice, and a full stockpile takes no more.
    spawn_stack({3, 3}, ITEM_TYPE::LOG, 1);
    EXPECT_EQ(schedule_stockpile_hauling(), 0);
    EXPECT_EQ(queued().size(), 2u);
}

TEST_F(HaulingTest, StacksWithoutAWillingNearestElfStay) {
    add_elf({5, 5}, player_id{8});  // nearest, but its owner is not a player here
    add_elf({9, 5}, owner);
    add_stockpile({10, 5}, {12, 6}, owner);
    const item_id log = spawn_stack({4, 5}, ITEM_TYPE::LOG, 3);
    EXPECT_EQ(schedule_stockpile_hauling(), 0);
    EXPECT_FALSE(has_item_state(*get_item_raw(log), ITEM_STATE::RESERVED));

    // Nor does a nearest elf worker that is dying, though one of the owner stands a little farther.
    add_elf({3, 5}, owner).lifecycle_state = ENTITY_STATE::DESTROYED;
    add_elf({4, 6}, owner);
    spawn_stack({3, 4}, ITEM_TYPE::LOG, 1);
    EXPECT_EQ(schedule_stockpile_hauling(), 0);

    // A group without elf workers hauls nothing.
    const item_id far = spawn_stack({40 * 32, 5}, ITEM_TYPE::LOG, 3);
    EXPECT_EQ(schedule_stockpile_hauling(), 0);
    EXPECT_FALSE(has_item_state(*get_item_raw(far), ITEM_STATE::RESERVED));
}

TEST_F(HaulingTest, TransactionRefusalsChangeNothing) {
    Stockpile& pile = add_stockpile({10, 5}, {11, 6}, owner);
    Stockpile& other = add_stockpile({20, 5}, {21, 6}, player_id{8});
    Player* player = get_player(owner);
    ItemStack* log = get_item_raw(spawn_stack({4, 5}, ITEM_TYPE::LOG, 3));
    ItemStack* empty = get_item_raw(spawn_stack({4, 6}, ITEM_TYPE::LOG, 1));
    empty->count = 0;
    take_changes();
    EXPECT_EQ(schedule_stockpile_haul_transaction(nullptr, log, &pile, {10, 5}), nullptr);
    EXPECT_EQ(schedule_stockpile_haul_transaction(player, empty, &pile, {10, 5}), nullptr);
    EXPECT_EQ(schedule_stockpile_haul_transaction(player, log, &other, {20, 5}), nullptr);
    EXPECT_EQ(schedule_stockpile_haul_transaction(player, log, &pile, {11, 5}), nullptr);
    EXPECT_EQ(schedule_stockpile_haul_transaction(player, log, nullptr, {10, 5}), nullptr);
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(pile.current, 0);
    EXPECT_EQ(log->state, ITEM_STATE::NONE);
    EXPECT_TRUE(take_changes().empty());
    ASSERT_NE(schedule_stockpile_haul_transaction(player, log, &pile, {10, 5}), nullptr);
    EXPECT_EQ(schedule_stockpile_haul_transaction(player, log, &pile, {10, 5}), nullptr);
}

TEST_F(HaulingTest, HaulEndingWithoutDeliveryFreesItsSlotAndTheStackWaits) {
    add_elf({5, 5}, owner);
    Stockpile& pile = add_stockpile({10, 5}, {11, 6}, owner);
    const item_id log = spawn_stack({4, 5}, ITEM_TYPE::LOG, 3);
    ASSERT_EQ(schedule_stockpile_hauling(), 1);
    StockpileHaulTask* task = queued().at(0);
    // As the task's release leaves it: the stack's reservation given back, then this call.
    clear_item_state(*get_item_raw(log), ITEM_STATE::RESERVED);
    const f64 now = simulation_seconds();
    const u64 revision = pile.revision;
    stockpile_haul_ended_without_delivery(task->stockpileid, task->location, task->itemid, now);
    EXPECT_EQ(pile.current, 0);
    EXPECT_EQ(pile.item_slots.slots[0].state, ITEM_SLOT_STATE::NONE);
    EXPECT_EQ(pile.revision, revision + 1);
    EXPECT_TRUE(stockpile_haul_retry_pending(log, now + 1.0));
    EXPECT_TRUE(stockpile_remove_haul_task_unpublished(&manager_of(owner), task));
    EXPECT_EQ(schedule_stockpile_hauling(), 0);
    EXPECT_FALSE(stockpile_haul_retry_pending(log, now + stockpile_haul_retry_delay_s + 1.0));
    EXPECT_EQ(schedule_stockpile_hauling(), 1);

    // A stack that vanishes before a pass looks at it again is forgotten all the same once it has
    // waited out, or a server left running would keep an entry for each.
    stockpile_haul_ended_without_delivery(pile.id, {11, 5}, item_id{999}, simulation_seconds());
    EXPECT_EQ(stockpile_haul_retries_held(), 1u);
    advance_simulation_seconds(2 * stockpile_haul_retry_delay_s);
    schedule_stockpile_hauling();
    EXPECT_EQ(stockpile_haul_retries_held(), 0u);
}
