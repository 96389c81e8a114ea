// Seeking and assignment: the queue walked in order with dead roots dropped, the reach of a tree,
// the task-wide delay of a task whose goods are missing, the per-elf back-off table, the queue moves
// on assignment, the refusals of assignment and requeueing, tools, and freeing an elf's cargo.
#include <gtest/gtest.h>

#include "game/item/item_pool.h"
#include "game/item/item_slot_storage.h"
#include "game/simulation/task_storage_port.h"
#include "game/task/task_assignment.h"
#include "game/task/task_manager.h"
#include "game/task/task_seeking.h"
#include "game/world/simulation_time.h"
#include "game/world/tile_geometry.h"
#include "support/log_capture.h"
#include "support/task_world.h"

namespace {

constexpr player_id alice{1};

struct TaskSeekingTest : TaskWorldFixture {
    void SetUp() override {
        TaskWorldFixture::SetUp();
        add_worker_player(alice);
    }
    std::vector<task_id>& queue() { return manager_of(alice).taskqueue; }

    GatherTask* gather_at(world_tile tile) {
        return task_add_root(&manager_of(alice), make_task<GatherTask>(alice, tile));
    }
};

TEST_F(TaskSeekingTest, AnEmptyOrFinishedQueueIsReportedWithItsCount) {
    Elf& elf = add_elf({1, 1}, alice);
    gather_at({2, 2})->state = TASK_STATE::COMPLETED;
    gather_at({2, 2})->state = TASK_STATE::CANCELLED;
    LogCapture log;
    elf_seek_task(&elf);
    EXPECT_TRUE(queue().empty());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "[Info] [Tasks] elf_seek_task: elf=" + std::to_string(elf.id.value) +
                                  " no suitable task in queue (count=0)\n");
}

TEST_F(TaskSeekingTest, RootsAreTakenInQueueOrderAndARequeuedOneGoesBehind) {
    GatherTask* first = gather_at({2, 2});
    GatherTask* second = gather_at({2, 3});
    GatherTask* third = gather_at({2, 4});
    Elf& elf = add_elf({1, 1}, alice);
    elf_seek_task(&elf);
    EXPECT_EQ(elf.taskid, first->id);
    EXPECT_EQ(first->state, TASK_STATE::ASSIGNED);
    EXPECT_EQ(queue(), (std::vector<task_id>{second->id, third->id}));
    task_start(first);
    first->walk_failed = true;
    ASSERT_TRUE(task_requeue_for_retry(first, elf.id));
    // Requeued behind the others; the elf that failed takes the next one, not the same again.
    EXPECT_EQ(elf.taskid, second->id);
    EXPECT_EQ(queue(), (std::vector<task_id>{third->id, first->id}));
    EXPECT_TRUE(task_elf_retry_pending(first, elf.id, simulation_seconds()));
    Elf& other = add_elf({1, 2}, alice);
    elf_seek_task(&other);
    EXPECT_EQ(other.taskid, third->id);
    Elf& third_elf = add_elf({1, 3}, alice);
    elf_seek_task(&third_elf);
    EXPECT_EQ(third_elf.taskid, first->id);  // another elf may take it at once
}

TEST_F(TaskSeekingTest, AnAssignedChildKeepsItsRootQueuedAtTheEnd) {
    GatherTask* front = gather_at({2, 2});
    front->next_assignment_attempt_time = simulation_seconds() + 60.0;  // not takeable now
    CraftTask* root = task_add_root(&manager_of(alice), make_task<CraftTask>(alice, {3, 3}));
    CraftHaulTask* haul = task_add_child(&manager_of(alice), root->id, make_task<CraftHaulTask>(alice, {3, 3}));
    haul->item_type = ITEM_TYPE::LOG;
    const item_id log = spawn_stack({4, 4}, ITEM_TYPE::LOG, 2);
    GatherTask* back = gather_at({2, 4});
    Elf& elf = add_elf({1, 1}, alice);
    elf_seek_task(&elf);
    EXPECT_EQ(elf.taskid, haul->id);
    EXPECT_EQ(haul->itemid, log);
    EXPECT_TRUE(has_item_state(*get_item(log), ITEM_STATE::RESERVED));
    EXPECT_EQ(queue(), (std::vector<task_id>{front->id, back->id, root->id}));
}

TEST_F(TaskSeekingTest, MissingGoodsDelayTheTaskForEveryElfAndTheScanGoesOn) {
    CraftTask* root = task_add_root(&manager_of(alice), make_task<CraftTask>(alice, {3, 3}));
    CraftHaulTask* haul = task_add_child(&manager_of(alice), root->id, make_task<CraftHaulTask>(alice, {3, 3}));
    haul->item_type = ITEM_TYPE::FLOUR;  // none lies anywhere
    GatherTask* next = gather_at({2, 2});
    Elf& elf = add_elf({1, 1}, alice);
    const f64 before = simulation_seconds();
    elf_seek_task(&elf);
    EXPECT_EQ(elf.taskid, next->id);
    EXPECT_GE(haul->next_assignment_attempt_time, before + task_assignment_delay_s);
    EXPECT_EQ(queue(), std::vector<task_id>{root->id});
    spawn_stack({4, 4}, ITEM_TYPE::FLOUR, 1);
    Elf& other = add_elf({1, 2}, alice);
    elf_seek_task(&other);  // the delay holds for every elf, goods or not
    EXPECT_EQ(other.taskid, task_id{});
}

TEST_F(TaskSeekingTest, AnElfTakesATreeWithinItsReachOnly) {
    for (s64 x = 0; x <= 4; ++x) group_of({x, 0});  // a route over generated chunks to the trees
    Elf& elf = add_elf({0, 0}, alice);
    elf.p = {0.0f, 0.0f};
    WoodCutTask far = make_task<WoodCutTask>(alice, {129, 0});
    WoodCutTask* beyond = task_add_root(&manager_of(alice), far);
    elf_seek_task(&elf);
    EXPECT_EQ(elf.taskid, task_id{});
    EXPECT_EQ(beyond->assignment_retries[0].elf_id, entity_id{});  // no back-off for distance
    WoodCutTask* edge = task_add_root(&manager_of(alice), make_task<WoodCutTask>(alice, {128, 0}));
    elf_seek_task(&elf);
    EXPECT_EQ(elf.taskid, edge->id);  // exactly 128 tiles from the corner is within reach
}

TEST_F(TaskSeekingTest, TheRetryTableKeepsEightElvesAndReplacesTheOneThatFreesFirst) {
    GatherTask* task = gather_at({2, 2});
    for (u64 elf = 1; elf <= 8; ++elf)
        task_set_assignment_retry(task, entity_id{elf}, 100.0, 10.0 - (elf == 3 ? 5 : 0));
    task_set_assignment_retry(task, entity_id{2}, 100.0, 1.0);  // present: only its time changes
    EXPECT_EQ(task->assignment_retries[1].retry_at, 101.0);
    EXPECT_EQ(task->next_assignment_attempt_time, 0.0);
    task_set_assignment_retry(task, entity_id{9}, 100.0, 10.0);  // slot 1 now frees first
    EXPECT_EQ(task->assignment_retries[1].elf_id, entity_id{9});
    EXPECT_EQ(task->assignment_retries[2].elf_id, entity_id{3});
    // Elf 2 lost a back-off that still ran: nobody takes the task before it would have ended.
    EXPECT_EQ(task->next_assignment_attempt_time, 101.0);
    task_set_assignment_retry(task, entity_id{10}, 102.0, 10.0);  // elf 3's back-off ended at 105
    EXPECT_EQ(task->assignment_retries[2].elf_id, entity_id{10});
    EXPECT_EQ(task->next_assignment_attempt_time, 105.0);
    task_set_assignment_retry(task, entity_id{11}, 106.0, 10.0);  // elf 1's ended at 110
    EXPECT_EQ(task->next_assignment_attempt_time, 110.0);
    EXPECT_TRUE(task_elf_retry_pending(task, entity_id{9}, 109.0));
    EXPECT_FALSE(task_elf_retry_pending(task, entity_id{9}, 110.0));
    EXPECT_FALSE(task_elf_retry_pending(task, entity_id{2}, 100.0));
    EXPECT_FALSE(task_elf_retry_pending(task, entity_id{}, 100.0));
}

TEST_F(TaskSeekingTest, AssignmentAndRequeueRefuseWhatTheyMayNotTake) {
    Elf& elf = add_elf({1, 1}, alice);
    Elf& other = add_elf({1, 2}, alice);
    EatTask eat = make_task<EatTask>(alice, {2, 2});
    eat.target_elf_id = other.id;
    EatTask* meal = task_add_root(&manager_of(alice), eat);
    EXPECT_FALSE(task_assign(meal, &elf));
    elf_seek_task(&other);  // eating is handed out by the timetable, never sought
    EXPECT_EQ(other.taskid, task_id{});
    EXPECT_TRUE(task_assign(meal, &other));
    EXPECT_FALSE(task_assign(meal, &other));  // no longer QUEUED
    EXPECT_FALSE(task_assign(nullptr, &elf));

    GatherTask* gather = gather_at({2, 2});
    task_start(gather);
    EXPECT_EQ(gather->state, TASK_STATE::QUEUED);  // only an ASSIGNED task starts
    elf.health = 0;                                // dying: its task is being cancelled, it must take no other
    elf_seek_task(&elf);
    EXPECT_FALSE(task_assign(gather, &elf));
    EXPECT_EQ(elf.taskid, task_id{});

    BuildsiteHaulTask* haul = task_add_to_storage(&manager_of(alice), make_task<BuildsiteHaulTask>(alice, {2, 2}));
    haul->state = TASK_STATE::RUNNING;
    EXPECT_FALSE(task_requeue_for_retry(haul, other.id));
    EXPECT_EQ(haul->state, TASK_STATE::RUNNING);
}

TEST_F(TaskSeekingTest, AnOptionalToolIsClaimedWhenFreeAndARequiredOneMissingOnlySkips) {
    Elf& elf = add_elf({1, 1}, alice);
    const item_id axe = spawn_stack({3, 3}, ITEM_TYPE::AXE, 1, alice);
    WoodCutTask* cut = task_add_root(&manager_of(alice), make_task<WoodCutTask>(alice, {5, 5}));
    elf_seek_task(&elf);
    EXPECT_EQ(elf.taskid, cut->id);
    EXPECT_EQ(cut->claimed_tool_id, axe);
    EXPECT_TRUE(has_item_state(*get_item(axe), ITEM_STATE::RESERVED));

    MineOreTask mine = make_task<MineOreTask>(alice, {5, 6});
    mine.tool.requirement = TASK_TOOL_REQUIREMENT::REQUIRED;
    MineOreTask* dig = task_add_root(&manager_of(alice), mine);
    Elf& miner = add_elf({1, 2}, alice);
    elf_seek_task(&miner);
    EXPECT_EQ(miner.taskid, task_id{});
    EXPECT_EQ(dig->next_assignment_attempt_time, 0.0);  // skipped, not delayed
    EXPECT_EQ(queue().front(), dig->id);
}

TEST_F(TaskSeekingTest, FreeingAnElfSetsDownItsCargoButKeepsItsTool) {
    Elf& elf = add_elf({2, 2}, alice);
    const item_id tool = spawn_stack({2, 2}, ITEM_TYPE::AXE, 1, alice);
    const item_id logs = spawn_stack({2, 2}, ITEM_TYPE::LOG, 3);
    const item_id berries = spawn_stack({2, 2}, ITEM_TYPE::BERRY, 2);
    for (item_id stack : {tool, logs, berries}) give(elf, stack);
    elf.equipped_tool_id = tool;
    GatherTask* task = gather_at({3, 3});
    ASSERT_TRUE(task_assign(task, &elf));
    elf.p = tile_to_world_center({4, 2});
    task_clear_elf_assignment(task, entity_id{}, false, true);
    EXPECT_FALSE(elf.assigned);
    EXPECT_EQ(elf.state, ELF_STATE::IDLE);
    EXPECT_EQ(get_item_owner(tool)->kind, OWNER_KIND::ENTITY);
    for (item_id stack : {logs, berries}) {
        EXPECT_EQ(get_item_owner(stack)->kind, OWNER_KIND::CHUNK_GROUP);
        EXPECT_EQ(get_item_pos_raw(stack), (world_tile{4, 2}));
    }
    EXPECT_TRUE(all_item_pools_valid());
}

}  // namespace
