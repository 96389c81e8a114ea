// Elf queries and waking idle elf workers: names by random value, the equipped tool and its
// capability, cargo beside the tool, the nearest elf with ties in storage order; idle elf workers
// woken in order, busy ones left alone, and the lifted delay of hauls waiting for logs.
#include <gtest/gtest.h>

#include "game/entity/elf_queries.h"
#include "game/item/item.h"
#include "game/simulation/players_table.h"
#include "game/task/idle_elf_wake.h"
#include "game/task/task_manager.h"
#include "game/world/tile_geometry.h"
#include "support/task_world.h"

namespace {

constexpr player_id alice{1};

struct ElfQueriesTest : TaskWorldFixture {
    void SetUp() override {
        TaskWorldFixture::SetUp();
        add_worker_player(alice);
    }
};

TEST(ElfNames, TheRandomValueChoosesAmongTwentySevenNames) {
    EXPECT_EQ(elf_name_for_random(0), "Aelar");
    EXPECT_EQ(elf_name_for_random(27), "Aelar");
    EXPECT_EQ(elf_name_for_random(26), "Varis");
    EXPECT_FALSE(generate_elf_name().empty());
}

TEST_F(ElfQueriesTest, TheEquippedToolIsNotCargoAndAnswersForItsAction) {
    Elf& elf = add_elf({1, 1}, alice);
    EXPECT_EQ(equipped_tool(&elf, TOOL_ACTION::NONE, 0), nullptr);
    const item_id axe = spawn_stack({1, 1}, ITEM_TYPE::AXE, 1, alice);
    give(elf, axe);
    elf.equipped_tool_id = axe;
    EXPECT_FALSE(elf_has_cargo(&elf));
    ASSERT_NE(equipped_tool(&elf, TOOL_ACTION::NONE, 0), nullptr);
    EXPECT_NE(equipped_tool(&elf, TOOL_ACTION::WOODCUTTING, 0), nullptr);
    EXPECT_EQ(equipped_tool(&elf, TOOL_ACTION::MINING, 0), nullptr);
    EXPECT_EQ(equipped_tool(&elf, TOOL_ACTION::WOODCUTTING, 1000000), nullptr);
    EXPECT_EQ(equipped_tool_work_rate_multiplier(&elf, TOOL_ACTION::MINING, 0), 1.0f);
    EXPECT_GE(equipped_tool_work_rate_multiplier(&elf, TOOL_ACTION::WOODCUTTING, 0), 1.0f);
    give(elf, spawn_stack({1, 1}, ITEM_TYPE::LOG, 3, alice));
    EXPECT_TRUE(elf_has_cargo(&elf));
    // A stack on the ground named as the tool is not the elf's tool.
    Elf& other = add_elf({2, 2}, alice);
    other.equipped_tool_id = spawn_stack({2, 2}, ITEM_TYPE::AXE, 1, alice);
    EXPECT_EQ(equipped_tool(&other, TOOL_ACTION::NONE, 0), nullptr);
    EXPECT_FALSE(elf_has_cargo(nullptr));
}

TEST_F(ElfQueriesTest, TheClosestElfIsTheFirstInStorageOrderOnATie) {
    EXPECT_EQ(get_closest_elf({500000, 500000}), nullptr);  // no group there
    Elf& first = add_elf({3, 5}, alice);
    Elf& second = add_elf({7, 5}, alice);
    first.p = tile_to_world({3, 5});
    second.p = tile_to_world({7, 5});
    EXPECT_EQ(get_closest_elf({5, 5}), &first);
    EXPECT_EQ(get_closest_elf({6, 5}), &second);
}

TEST_F(ElfQueriesTest, OnlyIdleUnassignedElvesOfThePlayerAreWokenInOrder) {
    Elf& busy = add_elf({1, 1}, alice);
    busy.state = ELF_STATE::FREE_TIME;
    Elf& first = add_elf({1, 2}, alice);
    Elf& second = add_elf({1, 3}, alice);
    Elf& stranger = add_elf({1, 4}, player_id{2});
    GatherTask* task = task_add_root(&manager_of(alice), make_task<GatherTask>(alice, {4, 4}));
    notify_idle_elf_of_new_task(get_player(alice));
    EXPECT_EQ(first.taskid, task->id);
    EXPECT_EQ(second.taskid.value, 0u);
    EXPECT_EQ(busy.taskid.value, 0u);
    EXPECT_EQ(stranger.taskid.value, 0u);
}

TEST_F(ElfQueriesTest, NewLogsLiftTheDelayOfWaitingBuildSiteHaulsOnly) {
    BuildTask* build = task_add_root(&manager_of(alice), make_task<BuildTask>(alice, {6, 6}));
    BuildsiteHaulTask* waiting =
        task_add_child(&manager_of(alice), build->id, make_task<BuildsiteHaulTask>(alice, {6, 6}));
    waiting->next_assignment_attempt_time = 1e12;
    CraftTask* craft = task_add_root(&manager_of(alice), make_task<CraftTask>(alice, {8, 8}));
    CraftHaulTask* bread = task_add_child(&manager_of(alice), craft->id, make_task<CraftHaulTask>(alice, {8, 8}));
    bread->item_type = ITEM_TYPE::BREAD;
    bread->next_assignment_attempt_time = 1e12;
    notify_idle_korbu_of_available_item(ITEM_TYPE::LOG);
    EXPECT_EQ(waiting->next_assignment_attempt_time, 0.0);
    EXPECT_EQ(bread->next_assignment_attempt_time, 1e12);
    waiting->next_assignment_attempt_time = 1e12;
    waiting->has_found_item = true;
    notify_idle_korbu_of_available_item(ITEM_TYPE::LOG);
    EXPECT_EQ(waiting->next_assignment_attempt_time, 1e12);
}

}  // namespace
