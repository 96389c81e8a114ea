// The task manager: roots and children in their orders, the next takeable subtask of a tree, the
// lookups by id through the storages' directory, the active-task lookups by target, a task's
// place, unlinking and removal.
#include <gtest/gtest.h>

#include "game/simulation/players_table.h"
#include "game/simulation/task_storage_port.h"
#include "game/task/active_task_lookups.h"
#include "game/task/task_manager.h"
#include "support/log_capture.h"
#include "support/task_world.h"

namespace {

constexpr player_id alice{1};
constexpr player_id bob{2};

struct TaskManagerTest : TaskWorldFixture {
    void SetUp() override {
        TaskWorldFixture::SetUp();
        add_worker_player(alice);
        add_worker_player(bob);
    }

    // A craft root with two haul children at the tile.
    CraftTask& craft_tree(CraftHaulTask*& a, CraftHaulTask*& b) {
        CraftTask* root = task_add_root(&manager_of(alice), make_task<CraftTask>(alice, {3, 3}));
        a = task_add_child(&manager_of(alice), root->id, make_task<CraftHaulTask>(alice, {3, 3}));
        b = task_add_child(&manager_of(alice), root->id, make_task<CraftHaulTask>(alice, {3, 3}));
        return *root;
    }
};

TEST_F(TaskManagerTest, IdsComeFromTheCounterAndChildrenStartQueuedUnderTheirParent) {
    const task_id before{static_cast<u64>(ids.next_task_id.load())};
    BuildTask* root = task_add_root(&manager_of(alice), make_task<BuildTask>(alice, {1, 1}));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->id, before);
    EXPECT_EQ(ids.next_task_id.load(), static_cast<s64>(before.value + 1));
    BuildsiteHaulTask* haul = task_add_child(&manager_of(alice), root->id, make_task<BuildsiteHaulTask>(alice, {1, 1}));
    ASSERT_NE(haul, nullptr);
    EXPECT_EQ(haul->parent_id, root->id);
    EXPECT_EQ(haul->state, TASK_STATE::QUEUED);
    EXPECT_EQ(haul->revision, 1u);
    EXPECT_EQ(root->children, std::vector<task_id>{haul->id});
    EXPECT_EQ(manager_of(alice).taskqueue, std::vector<task_id>{root->id});  // a child is never queued
}

TEST_F(TaskManagerTest, ChildrenAreOfferedOneAfterAnotherAndTheRootLast) {
    CraftHaulTask *a = nullptr, *b = nullptr;
    CraftTask& root = craft_tree(a, b);
    const task_id a_id = a->id, b_id = b->id;

    EXPECT_EQ(get_next_subtask(&root), a);
    a->state = TASK_STATE::ASSIGNED;
    EXPECT_EQ(get_next_subtask(&root), nullptr);  // B waits for A
    a->state = TASK_STATE::RUNNING;
    EXPECT_EQ(get_next_subtask(&root), nullptr);
    a->state = TASK_STATE::COMPLETED;
    task_unlink_from_parent(a, entity_id{});
    EXPECT_EQ(a->parent_id, task_id{});
    EXPECT_EQ(root.children, std::vector<task_id>{b_id});
    EXPECT_EQ(get_next_subtask(root.id), b);
    ASSERT_TRUE(task_remove_from_storage(b));  // a child whose record is gone is passed over
    EXPECT_EQ(get_next_subtask(&root), &root);
    root.state = TASK_STATE::ASSIGNED;
    EXPECT_EQ(get_next_subtask(&root), nullptr);
    EXPECT_EQ(get_task(a_id), a);

    // The unlink journalled the parent's update, raising its revision.
    const auto changes = take_changes();
    const auto parent = change_of(changes, CommittedWorldObjectKind::TASK, root.id.value);
    ASSERT_TRUE(parent);
    EXPECT_EQ(parent->operation, CommittedWorldOperation::UPDATE);
    EXPECT_EQ(root.revision, 2u);
}

TEST_F(TaskManagerTest, TreeWalksNameTheFirstElfAndThePlaceOfEachTask) {
    CraftHaulTask *a = nullptr, *b = nullptr;
    CraftTask& root = craft_tree(a, b);
    GatherTask* second = task_add_root(&manager_of(alice), make_task<GatherTask>(alice, {2, 2}));
    EXPECT_EQ(task_tree_assigned_elf(&root), entity_id{});
    b->assigned_elf_id = entity_id{9};
    EXPECT_EQ(task_tree_assigned_elf(&root), entity_id{9});
    root.assigned_elf_id = entity_id{4};
    EXPECT_EQ(task_tree_assigned_elf(&root), entity_id{4});

    EXPECT_EQ(task_order_index(b), 1);
    EXPECT_EQ(task_order_index(second), 1);
    std::erase(manager_of(alice).taskqueue, root.id);  // as an assignment takes it out
    EXPECT_EQ(task_order_index(&root), 0);
    EXPECT_EQ(task_order_index(second), 0);
    EXPECT_EQ(task_order_index(nullptr), 0);
}

TEST_F(TaskManagerTest, AChildOfAnUnknownParentIsStoredLinkedNowhereAndNotLogged) {
    LogCapture log;
    CraftHaulTask* orphan = task_add_child(&manager_of(alice), task_id{999}, make_task<CraftHaulTask>(alice, {1, 1}));
    ASSERT_NE(orphan, nullptr);
    EXPECT_EQ(orphan->parent_id, task_id{999});
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(task_add_root(nullptr, make_task<GatherTask>(alice, {1, 1})), nullptr);
    TaskManager bare;
    EXPECT_EQ(task_add_root(&bare, make_task<GatherTask>(alice, {1, 1})), nullptr);
    EXPECT_TRUE(bare.taskqueue.empty());
}

TEST_F(TaskManagerTest, TasksAreFoundByIdAndByManagerWhateverTheirOwnerSays) {
    GatherTask record = make_task<GatherTask>(player_id{}, {1, 1});  // no owner named
    GatherTask* task = task_add_root(&manager_of(bob), record);
    EXPECT_EQ(task_manager_for_task(task), &manager_of(bob));
    EXPECT_TRUE(task_manager_contains(&manager_of(bob), task->id));
    EXPECT_FALSE(task_manager_contains(&manager_of(alice), task->id));
    GatherTask stray = make_task<GatherTask>(player_id{77}, {1, 1});
    EXPECT_EQ(task_manager_for_task(&stray), nullptr);

    // Removing a root takes it out of the queue; a removed id and a freed storage are found no more.
    const task_id id = task->id;
    EXPECT_TRUE(task_remove_from_storage(task));
    EXPECT_TRUE(manager_of(bob).taskqueue.empty());
    EXPECT_EQ(get_task(id), nullptr);
    GatherTask* again = task_add_root(&manager_of(bob), make_task<GatherTask>(bob, {1, 1}));
    const task_id again_id = again->id;
    deinit_task_manager(&manager_of(bob));
    EXPECT_EQ(get_task(again_id), nullptr);
    EXPECT_FALSE(manager_of(bob).tasks);
    deinit_task_manager(&manager_of(bob));  // without storage: only the queue
    {
        TaskStorage local;
        task_storage_add(local, make_task<GatherTask>(alice, {1, 1}));
    }
    EXPECT_EQ(get_task(task_id{static_cast<u64>(ids.next_task_id.load() - 1)}), nullptr);
}

TEST_F(TaskManagerTest, ActiveTaskLookupsAnswerOnlyActiveTasksOnTheirTarget) {
    WoodCutTask cut = make_task<WoodCutTask>(alice, {5, 5});
    cut.treeid = block_id{40};
    WoodCutTask* done = task_add_root(&manager_of(alice), cut);
    done->state = TASK_STATE::COMPLETED;
    EXPECT_EQ(find_active_woodcut_task_for_tree(block_id{40}), nullptr);
    cut = make_task<WoodCutTask>(bob, {5, 5});
    cut.treeid = block_id{40};
    WoodCutTask* live = task_add_root(&manager_of(bob), cut);
    EXPECT_EQ(find_active_woodcut_task_for_tree(block_id{40}), live);
    EXPECT_EQ(find_active_woodcut_task_for_tree(block_id{0}), nullptr);
    EXPECT_TRUE(task_remove_from_storage(live));
    EXPECT_EQ(find_active_woodcut_task_for_tree(block_id{40}), nullptr);

    HuntTask hunt = make_task<HuntTask>(alice, {1, 1});
    hunt.target = entity_id{8};
    HuntTask* hunting = task_add_root(&manager_of(alice), hunt);
    EXPECT_EQ(find_active_hunt_task_for_target(entity_id{8}), hunting);
    EXPECT_EQ(find_active_gather_task_for_bush(block_id{8}), nullptr);  // another kind's target
    MineOreTask mine = make_task<MineOreTask>(alice, {1, 1});
    mine.oreid = block_id{8};
    MineOreTask* mining = task_add_root(&manager_of(alice), mine);
    EXPECT_EQ(find_active_mine_ore_task_for_ore(block_id{8}), mining);

    CraftTask craft = make_task<CraftTask>(alice, {3, 3});
    craft.workshopid = block_id{5};
    craft.craftorderid = craftorder_id{6};
    CraftTask* crafting = task_add_root(&manager_of(alice), craft);
    EXPECT_EQ(find_active_craft_task_for_order(alice, block_id{5}, craftorder_id{6}), crafting);
    EXPECT_EQ(find_active_craft_task_for_order(alice, block_id{4}, craftorder_id{6}), nullptr);
    EXPECT_EQ(find_active_craft_task_for_order(bob, block_id{5}, craftorder_id{6}), nullptr);
    EXPECT_EQ(find_active_craft_task_for_order(player_id{9}, block_id{5}, craftorder_id{6}), nullptr);
}

TEST(TaskNames, KindsHaveTheirRecordNamesAndIndexes) {
    EXPECT_EQ(task_type_name(TASK_TYPE::BUILDTASK), "BuildTask");
    EXPECT_EQ(task_type_name(TASK_TYPE::SLEEPTASK), "SleepTask");
    EXPECT_EQ(task_type_name(TASK_TYPE::NONE), "");
    EXPECT_EQ(task_type_name(static_cast<TASK_TYPE>(17)), "");
    EXPECT_EQ(task_type_from_index(0), TASK_TYPE::BUILDTASK);
    EXPECT_EQ(task_type_from_index(15), TASK_TYPE::SLEEPTASK);
    EXPECT_EQ(task_type_from_index(16), TASK_TYPE::NONE);
    EXPECT_EQ(task_type_from_index(-1), TASK_TYPE::NONE);
    EXPECT_EQ(WoodCutTask{}.tool.requirement, TASK_TOOL_REQUIREMENT::OPTIONAL);
    EXPECT_EQ(HuntTask{}.tool.requirement, TASK_TOOL_REQUIREMENT::NONE);
    Task done;
    done.state = TASK_STATE::CANCELLED;
    EXPECT_FALSE(task_is_active(&done));
    EXPECT_FALSE(task_is_active(nullptr));
    done.state = TASK_STATE::RUNNING;
    EXPECT_TRUE(task_is_active(&done));
}

}  // namespace
