#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "game/entity/elf_update.h"

#include "game/behaviour/behaviour_node.h"
#include "game/item/item_count.h"
#include "game/task/task_assignment.h"
#include "game/task/task_storage.h"
#include "support/production_world.h"

namespace {

constexpr player_id owner{1};
constexpr f32 step = 1.0f / 240.0f;

// A mill holding the wheat of one flour craft, an order for flour and a worker beside the mill.
struct CraftNodesTest : ProductionWorldFixture {
    Elf* elf = nullptr;
    block_id mill{};
    craftorder_id order{};
    void SetUp() override {
        ProductionWorldFixture::SetUp();
        add_worker_player(owner);
        Workshop& workshop = built_workshop(owner, {6, 6}, WORKSHOP_TYPE::MILL);
        mill = workshop.id;
        put_into(workshop, ITEM_TYPE::ITEMWHEAT, 4, owner);
        order = add_order(workshop, CRAFT_ORDER_TYPE::MANY, ITEM_TYPE::FLOUR, 2).id;
        elf = &add_elf({5, 6}, owner);
        CraftTask craft = make_task<CraftTask>(owner, {6, 6});
        craft.workshopid = mill;
        craft.craftorderid = order;
        craft.item_type = ITEM_TYPE::FLOUR;
        craft.assigned_elf_id = elf->id;
        craft.state = TASK_STATE::RUNNING;
        elf->taskid = craft.id;
        task_storage_add(*manager_of(owner).tasks, craft);
    }
    s64 flour() const {
        return item_amount(owner, ITEM_TYPE::FLOUR, owner_kind_mask(OWNER_KIND::CHUNK_GROUP),
                           ITEM_RESERVATION_FILTER::ANY);
    }
};

TEST_F(CraftNodesTest, ACraftStartsTakesItsInputsAndEndsByAbility) {
    SetRecipeNode set_recipe;
    CraftNode craft;
    const ELF_STATE before = elf->state;
    ASSERT_EQ(update_node(*elf, &set_recipe, step), BehaviourReturnType::SUCCESS);
    EXPECT_EQ(elf->state, before);
    EXPECT_EQ(workshop(mill).workshopstate, WORKSHOP_STATE::CRAFTING);
    EXPECT_TRUE(workshop(mill).has_active_recipe);

    elf->abilities.crafting = 2;
    s64 ticks = 1;
    BehaviourReturnType result = update_node(*elf, &craft, step);
    EXPECT_EQ(elf->state, ELF_STATE::CRAFTING);
    while (result == BehaviourReturnType::RUNNING && ticks < 1000) {
        result = update_node(*elf, &craft, step);
        ++ticks;
    }
    EXPECT_EQ(result, BehaviourReturnType::SUCCESS);
    EXPECT_NEAR(static_cast<double>(ticks), 120.0, 1.0);  // half a second
    EXPECT_EQ(flour(), 1);
    EXPECT_EQ(workshop(mill).workshopstate, WORKSHOP_STATE::IDLE);
    // Nothing is crafting now, and the wheat is used up.
    EXPECT_EQ(update_node(*elf, &craft, step), BehaviourReturnType::FAILURE);
    EXPECT_EQ(update_node(*elf, &set_recipe, step), BehaviourReturnType::FAILURE);
}

TEST_F(CraftNodesTest, ACraftingWorkshopIsNotStartedForAnotherOrder) {
    SetRecipeNode set_recipe;
    ASSERT_EQ(update_node(*elf, &set_recipe, step), BehaviourReturnType::SUCCESS);
    put_into(workshop(mill), ITEM_TYPE::ITEMWHEAT, 4, owner);
    static_cast<CraftTask*>(find_task_in_storage_by_id(*manager_of(owner).tasks, elf->taskid))->craftorderid =
        craftorder_id{order.value + 100};
    SetRecipeNode again;
    EXPECT_EQ(update_node(*elf, &again, step), BehaviourReturnType::FAILURE);
}

// A craft that breaks off while its worker crafts hands its order back once: its revision rises by
// one, and the workshop is idle for the next tree. The journal keeps one change for the order
// however often it is returned, so what tells a second return is the revision that change names.
TEST_F(CraftNodesTest, ACraftThatFailsWhileCraftingHandsItsOrderBackOnce) {
    Task* craft = find_task_in_storage_by_id(*manager_of(owner).tasks, elf->taskid);
    ASSERT_NE(craft, nullptr);
    craft->state = TASK_STATE::QUEUED;
    craft->assigned_elf_id = entity_id{};
    elf->taskid = task_id{};
    manager_of(owner).taskqueue.push_back(craft->id);
    ASSERT_TRUE(task_assign(craft, elf));
    for (int i = 0;
         i < 240 && !(workshop(mill).workshopstate == WORKSHOP_STATE::CRAFTING && elf->state == ELF_STATE::CRAFTING);
         ++i) {
        update(*elf, step);
    }
    ASSERT_EQ(workshop(mill).workshopstate, WORKSHOP_STATE::CRAFTING);
    ASSERT_EQ(elf->state, ELF_STATE::CRAFTING);
    const u64 revision = workshop_find_craft_order(&workshop(mill), order)->revision;
    take_changes();

    workshop(mill).has_active_recipe = false;
    update(*elf, step);
    const CraftOrder* returned = workshop_find_craft_order(&workshop(mill), order);
    ASSERT_NE(returned, nullptr);
    EXPECT_EQ(returned->state, CRAFT_ORDER_STATE::NONE);
    EXPECT_EQ(returned->revision, revision + 1);
    EXPECT_EQ(workshop(mill).workshopstate, WORKSHOP_STATE::IDLE);
    const std::vector<CommittedWorldChange> changes = take_changes();
    const auto journalled = std::ranges::find_if(changes, [&](const CommittedWorldChange& change) {
        return change.kind == CommittedWorldObjectKind::CRAFT_ORDER && change.id == order.value;
    });
    ASSERT_NE(journalled, changes.end());
    EXPECT_EQ(journalled->revision, revision + 1);
}

}  // namespace
