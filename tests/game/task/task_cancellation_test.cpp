// Ending tasks without success: the climb to the root and the depth-first cancellation of a tree,
// the one seek at the end, missing children, and what each kind gives back (carried and reserved
// stacks, a stockpile slot, an exchange reservation, a craft order).
#include <gtest/gtest.h>

#include "game/block/block_lookups.h"
#include "game/block/block_spawn.h"
#include "game/item/item_pool.h"
#include "game/item/item_slot_storage.h"
#include "game/production/craft_order.h"
#include "game/production/workshop.h"
#include "game/simulation/task_storage_port.h"
#include "game/task/task_assignment.h"
#include "game/task/task_cancellation.h"
#include "game/task/task_completion.h"
#include "game/task/task_manager.h"
#include "game/world/tile_geometry.h"
#include "support/log_capture.h"
#include "support/task_world.h"

namespace {

constexpr player_id alice{1};

struct TaskCancellationTest : TaskWorldFixture {
    void SetUp() override {
        TaskWorldFixture::SetUp();
        add_worker_player(alice);
    }

    CraftTask& craft_tree(CraftHaulTask*& a, CraftHaulTask*& b, world_tile at = {3, 3}) {
        CraftTask* root = task_add_root(&manager_of(alice), make_task<CraftTask>(alice, at));
        a = task_add_child(&manager_of(alice), root->id, make_task<CraftHaulTask>(alice, at));
        b = task_add_child(&manager_of(alice), root->id, make_task<CraftHaulTask>(alice, at));
        return *root;
    }

    static std::vector<std::string> cancel_lines(const LogCapture& log) {
        std::vector<std::string> lines;
        for (const std::string& line : log.lines()) {
            if (line.find("task.cancel") != std::string::npos) lines.push_back(line);
        }
        return lines;
    }
};

TEST_F(TaskCancellationTest, CancellingAChildClimbsToTheRootAndCancelsTheTreeDepthFirst) {
    CraftHaulTask *a = nullptr, *b = nullptr;
    CraftTask& root = craft_tree(a, b);
    Elf& elf = add_elf({2, 2}, alice);
    ASSERT_TRUE(task_assign(a, &elf));
    take_changes();
    const std::string ids = "a=" + std::to_string(a->id.value);

    LogCapture log;
    task_cancel(b, "stop", entity_id{});
    const std::vector<std::string> lines = cancel_lines(log);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "[Warning] [Tasks] task.cancel dependency id=" + std::to_string(b->id.value) +
                            " parent=" + std::to_string(root.id.value) + " reason=stop\n");
    EXPECT_NE(lines[1].find("task.cancel id=" + std::to_string(a->id.value) + " type=CraftHaulTask"),
              std::string::npos);
    EXPECT_NE(lines[2].find("task.cancel id=" + std::to_string(b->id.value) + " type=CraftHaulTask"),
              std::string::npos);
    EXPECT_EQ(lines[3], "[Warning] [Tasks] task.cancel id=" + std::to_string(root.id.value) +
                            " type=CraftTask owner=1 reason=stop\n");

    for (const Task* task : {static_cast<Task*>(a), static_cast<Task*>(b), static_cast<Task*>(&root)}) {
        EXPECT_EQ(task->state, TASK_STATE::CANCELLED);
        EXPECT_EQ(task->parent_id, task_id{});
    }
    EXPECT_TRUE(root.children.empty());
    EXPECT_FALSE(elf.assigned);
    EXPECT_EQ(elf.taskid, task_id{});
    const auto changes = take_changes();
    EXPECT_EQ(change_of(changes, CommittedWorldObjectKind::TASK, root.id.value)->operation,
              CommittedWorldOperation::DESTROY);
    EXPECT_EQ(change_of(changes, CommittedWorldObjectKind::TASK, a->id.value)->operation,
              CommittedWorldOperation::DESTROY);
    EXPECT_TRUE(change_of(changes, CommittedWorldObjectKind::ENTITY, elf.id.value));  // it sought once
}

TEST_F(TaskCancellationTest, OnlyTheElfNamedForTheTreeSeeksAndIsJournalled) {
    CraftHaulTask *a = nullptr, *b = nullptr;
    craft_tree(a, b);
    Elf& first = add_elf({2, 2}, alice);
    Elf& second = add_elf({2, 3}, alice);
    ASSERT_TRUE(task_assign(a, &first));
    ASSERT_TRUE(task_assign(b, &second));  // assignment itself does not look at the tree's order
    const item_id log = spawn_stack({2, 3}, ITEM_TYPE::LOG, 3);
    give(second, log);
    take_changes();

    task_cancel(a, "stop", first.id);
    EXPECT_FALSE(second.assigned);
    EXPECT_EQ(second.state, ELF_STATE::IDLE);
    EXPECT_EQ(get_item_owner(log)->kind, OWNER_KIND::CHUNK_GROUP);  // its cargo was set down
    const auto changes = take_changes();
    EXPECT_TRUE(change_of(changes, CommittedWorldObjectKind::ENTITY, first.id.value));
    EXPECT_FALSE(change_of(changes, CommittedWorldObjectKind::ENTITY, second.id.value));
}

TEST_F(TaskCancellationTest, AMissingChildIsLoggedAndDroppedAndTheRestGoesOn) {
    CraftHaulTask *a = nullptr, *b = nullptr;
    CraftTask& root = craft_tree(a, b);
    const task_id gone = a->id;
    ASSERT_TRUE(task_remove_from_storage(a));
    LogCapture log;
    task_cancel(&root, "stop", entity_id{});
    const std::vector<std::string> lines = cancel_lines(log);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "[Warning] [Tasks] task.cancel missing child id=" + std::to_string(gone.value) +
                            " parent=" + std::to_string(root.id.value) + " reason=stop\n");
    EXPECT_EQ(b->state, TASK_STATE::CANCELLED);
    EXPECT_TRUE(root.children.empty());
}

TEST_F(TaskCancellationTest, AnEatTaskSetsDownACarriedStackAndUnreservesAReservedOne) {
    Elf& elf = add_elf({4, 4}, alice);
    const item_id carried = spawn_stack({4, 4}, ITEM_TYPE::BREAD, 1, alice);
    const item_id reserved = spawn_stack({6, 6}, ITEM_TYPE::BREAD, 1, alice);
    give(elf, carried);
    elf.p = tile_to_world_center({5, 4});  // the worker walked on with it
    set_item_state(*get_item(reserved), ITEM_STATE::RESERVED);

    EatTask eat = make_task<EatTask>(alice, {9, 9});
    eat.itemid = carried;
    eat.target_elf_id = elf.id;
    task_cancel(task_add_root(&manager_of(alice), eat), "timetable", entity_id{});
    EXPECT_EQ(get_item_owner(carried)->kind, OWNER_KIND::CHUNK_GROUP);
    EXPECT_EQ(get_item_pos_raw(carried), (world_tile{5, 4}));

    eat.id = task_id{static_cast<u64>(ids.next_task_id++)};
    eat.itemid = reserved;
    const u64 revision = get_item(reserved)->revision;
    EatTask* second = task_add_root(&manager_of(alice), eat);
    task_cancel(second, "timetable", entity_id{});
    EXPECT_FALSE(has_item_state(*get_item(reserved), ITEM_STATE::RESERVED));
    EXPECT_EQ(get_item(reserved)->revision, revision + 1);
    EXPECT_EQ(second->itemid, item_id{});
    EXPECT_TRUE(all_item_pools_valid());
}

TEST_F(TaskCancellationTest, AHaulThatNeverDeliveredFreesItsSlotAndADeliveredOneLeavesTheStack) {
    Stockpile& pile = add_stockpile({10, 10}, {12, 11}, alice);
    const item_id stack = spawn_stack({3, 3}, ITEM_TYPE::LOG, 2);
    set_item_state(*get_item(stack), ITEM_STATE::RESERVED);
    ItemSlot reserved = pile.item_slots.slots[0];
    reserved.state = ITEM_SLOT_STATE::RESERVED;
    ASSERT_TRUE(stockpile_store_slot_in_memory(&pile, reserved));

    StockpileHaulTask haul = make_task<StockpileHaulTask>(alice, {10, 10});
    haul.itemid = stack;
    haul.stockpileid = pile.id;
    task_cancel(task_add_to_storage(&manager_of(alice), haul), "haul failed", entity_id{});
    EXPECT_EQ(pile.item_slots.slots[0].state, ITEM_SLOT_STATE::NONE);
    EXPECT_EQ(pile.current, 0);
    EXPECT_FALSE(has_item_state(*get_item(stack), ITEM_STATE::RESERVED));

    // Handed over: the cancellation no longer touches the stack.
    haul.id = task_id{static_cast<u64>(ids.next_task_id++)};
    haul.haul_state = HAUL_STATE::HAULING;
    set_item_state(*get_item(stack), ITEM_STATE::RESERVED);
    StockpileHaulTask* delivered = task_add_to_storage(&manager_of(alice), haul);
    task_mark_delivered_item(delivered);
    EXPECT_EQ(delivered->itemid, item_id{});
    EXPECT_EQ(delivered->haul_state, HAUL_STATE::START);
    task_cancel(delivered, "timetable", entity_id{});
    EXPECT_TRUE(has_item_state(*get_item(stack), ITEM_STATE::RESERVED));
}

TEST_F(TaskCancellationTest, AWithdrawalWhoseExchangeIsGoneChangesOnlyTheTask) {
    ExchangeWithdrawTask withdraw = make_task<ExchangeWithdrawTask>(alice, {1, 1});
    withdraw.exchangeid = block_id{404};
    withdraw.item_type_name = "Log";
    withdraw.amount = 3;
    ExchangeWithdrawTask* task = task_add_root(&manager_of(alice), withdraw);
    take_changes();
    task_cancel(task, "stop", entity_id{});
    EXPECT_EQ(task->state, TASK_STATE::CANCELLED);
    const auto changes = take_changes();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].kind, CommittedWorldObjectKind::TASK);
}

TEST_F(TaskCancellationTest, ACancelledCraftTreeHandsItsOrderBackAndARequeueKeepsIt) {
    group_of({0, 0});
    const BlockSpawnResult spawned = spawn_workshop(alice, {5, 5}, WORKSHOP_TYPE::WOODWORK);
    ASSERT_TRUE(spawned.ok);
    Workshop* workshop = get_workshop_from_chunk_raw({5, 5}, spawned.id);
    workshop->state = BLOCK_STATE::NONE;
    workshop->workshopstate = WORKSHOP_STATE::IDLE;
    CraftOrder order;
    order.id = craftorder_id{77};
    order.state = CRAFT_ORDER_STATE::INPROGRESS;
    order.type = CRAFT_ORDER_TYPE::MANY;
    order.amount = 2;
    workshop->orders.push_back(order);

    CraftTask craft = make_task<CraftTask>(alice, {5, 5});
    craft.workshopid = spawned.id;
    craft.craftorderid = order.id;
    CraftTask* task = task_add_root(&manager_of(alice), craft);
    Elf& elf = add_elf({4, 4}, alice);
    ASSERT_TRUE(task_assign(task, &elf));
    task->walk_failed = true;
    ASSERT_TRUE(task_requeue_for_retry(task, elf.id));  // a failed walk: tried again, the order kept
    EXPECT_EQ(workshop_find_craft_order(workshop, order.id)->state, CRAFT_ORDER_STATE::INPROGRESS);

    task_cancel(task, "craft failed", entity_id{});
    EXPECT_EQ(workshop_find_craft_order(workshop, order.id)->state, CRAFT_ORDER_STATE::NONE);
    EXPECT_EQ(workshop_find_craft_order(workshop, order.id)->amount, 2);
}

}  // namespace
