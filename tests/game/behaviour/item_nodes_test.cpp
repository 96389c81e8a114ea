#include <gtest/gtest.h>

#include "game/behaviour/behaviour_trees.h"
#include "game/block/block.h"
#include "game/block/block_lookups.h"
#include "game/block/block_spawn.h"
#include "game/entity/elf_queries.h"
#include "game/exchange/exchange.h"
#include "game/exchange/exchange_runtime.h"
#include "game/item/item_move.h"
#include "game/item/item_pool.h"
#include "game/item/item_slot_storage.h"
#include "game/item/item_spawn.h"
#include "game/simulation/task_storage_port.h"
#include "support/behaviour_world.h"
#include "support/log_capture.h"

namespace {

struct ItemNodesTest : BehaviourWorldFixture {
    Elf* elf = nullptr;
    ItemDropNode drop;
    void SetUp() override {
        BehaviourWorldFixture::SetUp();
        elf = &add_elf({3, 3}, owner);
    }
    item_id carried(ITEM_TYPE kind, s64 count) {
        const item_id id = spawn_stack({3, 3}, kind, count, owner);
        set_item_state(*get_item(id), ITEM_STATE::RESERVED);
        give(*elf, id);
        return id;
    }
    static bool logged(const LogCapture& log, std::string_view text) {
        for (const std::string& line : log.lines()) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }
};

TEST_F(ItemNodesTest, ABuildSiteTakesWhatItNeedsAndTheWorkerKeepsTheRest) {
    struct Case {
        s64 logs;
        s32 still_needed;
        s64 kept;
        CommittedWorldOperation recorded;
    };
    for (const Case c :
         {Case{20, 0, 4, CommittedWorldOperation::UPDATE}, Case{5, 11, 0, CommittedWorldOperation::DESTROY}}) {
        const BlockSpawnResult wall = spawn_wall(owner, {6, c.logs == 20 ? 3 : 5});
        BuildsiteHaulTask haul = make_task<BuildsiteHaulTask>(owner, wall.pos);
        haul.blockid = wall.id;
        haul.itemid = carried(ITEM_TYPE::LOG, c.logs);
        give_task(*elf, haul);
        take_changes();
        ItemDropNode node;
        EXPECT_EQ(update_node(*elf, &node, step), BehaviourReturnType::SUCCESS);
        EXPECT_EQ(get_block(wall.id)->needed_materials[0].amount, c.still_needed);
        const ItemStack* stack = get_item(haul.itemid);
        if (c.kept > 0) {
            ASSERT_NE(stack, nullptr);
            EXPECT_EQ(stack->count, c.kept);
            EXPECT_TRUE(has_item_state(*stack, ITEM_STATE::RESERVED));
        } else {
            EXPECT_EQ(stack, nullptr);
        }
        const auto change = change_of(take_changes(), CommittedWorldObjectKind::ITEM, haul.itemid.value);
        ASSERT_TRUE(change);
        EXPECT_EQ(change->operation, c.recorded);
        elf->item_slots.slots.clear();
    }
}

TEST_F(ItemNodesTest, AStockpileTakesOnlyLogs) {
    Stockpile& stockpile = add_stockpile({8, 8}, {10, 10}, owner);
    StockpileHaulTask haul = make_task<StockpileHaulTask>(owner, {8, 8});
    haul.stockpileid = stockpile.id;
    haul.itemid = carried(ITEM_TYPE::BERRY, 3);
    const task_id id = give_task(*elf, haul).id;
    {
        LogCapture log;
        EXPECT_EQ(update_node(*elf, &drop, step), BehaviourReturnType::FAILURE);
        EXPECT_TRUE(logged(log, "stockpile.drop failed: invalid stack task=") && logged(log, "expected=Log got=Berry"));
        static_cast<StockpileHaulTask*>(get_task(id))->itemid = item_id{12345};
        EXPECT_EQ(update_node(*elf, &drop, step), BehaviourReturnType::FAILURE);
        EXPECT_TRUE(logged(log, "got=Empty"));
    }
    elf->item_slots.slots.clear();
    auto& task = static_cast<StockpileHaulTask&>(*get_task(id));
    const item_id logs = carried(ITEM_TYPE::LOG, 3);
    task.itemid = logs;
    task.haul_state = HAUL_STATE::HAULING;
    EXPECT_EQ(update_node(*elf, &drop, step), BehaviourReturnType::SUCCESS);
    EXPECT_EQ(get_item_owner(logs), stockpile_item_owner(stockpile.id));
    EXPECT_FALSE(has_item_state(*get_item(logs), ITEM_STATE::RESERVED));
    EXPECT_EQ(task.itemid, item_id{});  // delivered: forgotten by the task
    EXPECT_EQ(task.haul_state, HAUL_STATE::START);
}

TEST_F(ItemNodesTest, EatingTakesOneBreadAndFillsUpToAHundred) {
    const item_id bread = spawn_stack({3, 3}, ITEM_TYPE::BREAD, 2, owner);
    EatTask eat = make_task<EatTask>(owner, {3, 3});
    eat.itemid = bread;
    eat.target_elf_id = elf->id;
    give_task(*elf, eat);
    elf->hunger = 70.0f;
    EatNode node;
    EXPECT_EQ(update_node(*elf, &node, step), BehaviourReturnType::SUCCESS);
    EXPECT_EQ(elf->hunger, 100.0f);
    EXPECT_EQ(get_item(bread)->count, 1);
    EXPECT_EQ(elf->state, ELF_STATE::EATING);
    EXPECT_EQ(update_node(*elf, &node, step), BehaviourReturnType::SUCCESS);
    ASSERT_NE(get_item_raw(bread), nullptr);
    EXPECT_TRUE(has_item_state(*get_item_raw(bread), ITEM_STATE::DESTROYED));
    EXPECT_EQ(get_item_raw(bread)->count, 1);
    EXPECT_EQ(update_node(*elf, &node, step), BehaviourReturnType::FAILURE);  // nothing left

    // Bread of another player is not eaten.
    static_cast<EatTask*>(get_task(elf->taskid))->itemid = spawn_stack({3, 3}, ITEM_TYPE::BREAD, 2, player_id{9});
    EXPECT_EQ(update_node(*elf, &node, step), BehaviourReturnType::FAILURE);
}

TEST_F(ItemNodesTest, EquippingAToolPutsTheOldOneDown) {
    const item_id old_tool = spawn_stack({3, 3}, ITEM_TYPE::PICKAXE, 1, owner);
    give(*elf, old_tool);
    elf->equipped_tool_id = old_tool;
    const item_id axe = spawn_stack({3, 3}, ITEM_TYPE::AXE, 1, owner);
    set_item_state(*get_item(axe), ITEM_STATE::RESERVED);
    WoodCutTask cut = make_task<WoodCutTask>(owner, {5, 5});
    cut.tool.action = TOOL_ACTION::WOODCUTTING;
    cut.tool.minimum_power = 1;
    cut.claimed_tool_id = axe;
    const task_id id = give_task(*elf, cut).id;
    EquipToolNode node;
    EXPECT_EQ(update_node(*elf, &node, step), BehaviourReturnType::SUCCESS);
    EXPECT_EQ(elf->equipped_tool_id, axe);
    EXPECT_EQ(get_task(id)->claimed_tool_id, item_id{});
    EXPECT_EQ(get_item_owner(axe), entity_item_owner(elf->id));
    EXPECT_FALSE(has_item_state(*get_item(axe), ITEM_STATE::RESERVED));
    EXPECT_EQ(get_item_owner(old_tool)->kind, OWNER_KIND::CHUNK_GROUP);

    // A tool that does not serve the task's action is refused.
    const item_id pick = spawn_stack({3, 3}, ITEM_TYPE::PICKAXE, 1, owner);
    get_task(id)->claimed_tool_id = pick;
    EXPECT_EQ(update_node(*elf, &node, step), BehaviourReturnType::FAILURE);
    EXPECT_EQ(elf->equipped_tool_id, axe);
}

TEST_F(ItemNodesTest, DropsUnderOtherKindsFailAfterSettingHauling) {
    give_task(*elf, make_task<BuildTask>(owner, {4, 4}));
    elf->state = ELF_STATE::IDLE;
    EXPECT_EQ(update_node(*elf, &drop, step), BehaviourReturnType::FAILURE);
    EXPECT_EQ(elf->state, ELF_STATE::HAULING);
}

TEST_F(ItemNodesTest, APickupTakesOneStackAtATime) {
    StockpileHaulTask haul = make_task<StockpileHaulTask>(owner, {8, 8});
    haul.itemid = spawn_stack({3, 3}, ITEM_TYPE::LOG, 2);
    const task_id id = give_task(*elf, haul).id;
    const item_id other = carried(ITEM_TYPE::BERRY, 1);
    ItemPickupNode pickup;
    EXPECT_EQ(update_node(*elf, &pickup, step), BehaviourReturnType::FAILURE);
    EXPECT_EQ(get_item_owner(haul.itemid)->kind, OWNER_KIND::CHUNK_GROUP);
    EXPECT_TRUE(drop_entity_item_to_world(other, {3, 3}));
    EXPECT_EQ(update_node(*elf, &pickup, step), BehaviourReturnType::SUCCESS);
    EXPECT_EQ(get_item_owner(haul.itemid), entity_item_owner(elf->id));

    static_cast<StockpileHaulTask*>(get_task(id))->itemid = item_id{4242};
    LogCapture log;
    EXPECT_EQ(update_node(*elf, &pickup, step), BehaviourReturnType::FAILURE);
    EXPECT_TRUE(logged(log, "haul.pickup failed: missing stack task="));
}

struct ExchangeDropTest : ItemNodesTest {
    Exchange* exchange = nullptr;
    void SetUp() override {
        ItemNodesTest::SetUp();
        const BlockSpawnResult spawned = spawn_exchange(owner, {6, 3});
        ASSERT_TRUE(spawned.ok);
        exchange = get_exchange_from_chunk(spawned.pos, spawned.id);
        exchange->state = BLOCK_STATE::NONE;
    }
    ExchangeDepositTask deposit(item_id stack, s64 amount) {
        ExchangeDepositTask task = make_task<ExchangeDepositTask>(owner, exchange->pos);
        task.exchangeid = exchange->id;
        task.itemid = stack;
        task.item_type_name = "Log";
        task.amount = amount;
        task.haul_state = HAUL_STATE::HAULING;
        return task;
    }
};

TEST_F(ExchangeDropTest, ADepositTakesItsAmountAndSetsTheRestDown) {
    const item_id logs = carried(ITEM_TYPE::LOG, 25);
    const task_id id = give_task(*elf, deposit(logs, 0)).id;
    EXPECT_EQ(update_node(*elf, &drop, step), BehaviourReturnType::FAILURE);  // nothing to deposit
    static_cast<ExchangeDepositTask*>(get_task(id))->amount = 10;
    EXPECT_EQ(update_node(*elf, &drop, step), BehaviourReturnType::SUCCESS);
    s64 deposited = 0;
    for (const ItemSlot& slot : exchange->item_slots.slots) {
        const ItemStack* stack = slot_get_stack(&slot);
        if (stack != nullptr && stack->owner_id == owner && !has_item_state(*stack, ITEM_STATE::RESERVED)) {
            deposited += stack->count;
        }
    }
    EXPECT_EQ(deposited, 10);
    // The exchange's new stack is journalled as created.
    bool created = false;
    for (const CommittedWorldChange& change : take_changes()) {
        created |= change.kind == CommittedWorldObjectKind::ITEM && change.id != logs.value &&
                   change.operation == CommittedWorldOperation::CREATE;
    }
    EXPECT_TRUE(created);
    EXPECT_EQ(get_item(logs)->count, 15);
    EXPECT_EQ(get_item_owner(logs), ground_of({3, 3}));
    EXPECT_EQ(get_item_pos(logs), (world_tile{3, 3}));
    EXPECT_FALSE(elf_has_cargo(elf));
    EXPECT_TRUE(all_item_pools_valid());
}

TEST_F(ExchangeDropTest, AWholeStackMovesIntoTheExchange) {
    const item_id logs = carried(ITEM_TYPE::LOG, 10);
    give_task(*elf, deposit(logs, 10));
    EXPECT_EQ(update_node(*elf, &drop, step), BehaviourReturnType::SUCCESS);
    EXPECT_EQ(get_item_owner(logs), exchange_item_owner(exchange->id));
    EXPECT_FALSE(has_item_state(*get_item(logs), ITEM_STATE::RESERVED));
}

TEST_F(ItemNodesTest, SleepWithoutTheBedClaimFails) {
    SleepTask sleep = make_task<SleepTask>(owner, {5, 5});
    sleep.bedid = block_id{777};
    sleep.target_elf_id = elf->id;
    give_task(*elf, sleep);
    elf->state = ELF_STATE::IDLE;
    SleepNode node;
    EXPECT_EQ(update_node(*elf, &node, step), BehaviourReturnType::FAILURE);
    EXPECT_EQ(elf->state, ELF_STATE::IDLE);
}

// The whole haul tree: to the stack, up, to the stockpile tile, down.
TEST_F(ItemNodesTest, AHaulTreeCarriesALogIntoTheStockpile) {
    Stockpile& stockpile = add_stockpile({10, 10}, {12, 12}, owner);
    const item_id logs = spawn_stack({7, 3}, ITEM_TYPE::LOG, 6);
    set_item_state(*get_item(logs), ITEM_STATE::RESERVED);
    StockpileHaulTask haul = make_task<StockpileHaulTask>(owner, {11, 10});
    haul.stockpileid = stockpile.id;
    haul.itemid = logs;
    give_task(*elf, haul);
    const BehaviourTree tree = make_task_behaviour(TASK_TYPE::STOCKPILEHAULTASK, false);
    const Run outcome = run(*elf, tree, 5000);
    EXPECT_EQ(outcome.result, BehaviourReturnType::SUCCESS);
    EXPECT_EQ(get_item_owner(logs), stockpile_item_owner(stockpile.id));
    EXPECT_EQ(get_item_pos(logs), (world_tile{11, 10}));
    EXPECT_EQ(world_to_tile(elf->p), (world_tile{11, 10}));
    EXPECT_FALSE(elf_has_cargo(elf));
    EXPECT_TRUE(all_item_pools_valid());
}

}  // namespace
