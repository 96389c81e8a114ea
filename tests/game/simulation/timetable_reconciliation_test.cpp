// Timetable reconciliation: free time set once, a full elf that does not eat, a missing bread
// retried only after 300 game seconds, a task paused back to the queue at a meal and the meal
// started in the same frame, tasks that may not be paused and the pending activity, a haul that
// carries goods, a stale sleep task, the lowest elf id served first, and a stockpile haul that a
// pause cancels.
#include <gtest/gtest.h>

#include <algorithm>

#include "game/entity/entity_storage.h"
#include "game/simulation/task_storage_port.h"
#include "game/simulation/timetable_reconciliation.h"
#include "game/simulation/world_clock.h"
#include "game/task/schedule_pause.h"
#include "game/task/task_assignment.h"
#include "game/task/task_manager.h"
#include "support/task_world.h"

namespace {

constexpr player_id alice{1};
constexpr f64 noon = 12 * 3600.0;
constexpr f64 morning = 10 * 3600.0;

struct TimetableReconciliationTest : TaskWorldFixture {
    WorldClock saved_clock{};
    Player* player = nullptr;

    void SetUp() override {
        TaskWorldFixture::SetUp();
        saved_clock = world_clock;
        player = &add_worker_player(alice);
        player->timetable = default_player_timetable();
    }
    void TearDown() override {
        world_clock = saved_clock;
        TaskWorldFixture::TearDown();
    }
    s64 reconcile(f64 seconds) {
        world_clock.seconds = seconds;
        return reconcile_player_timetable(player, seconds);
    }
    bool queued(task_id id) {
        const auto& queue = manager_of(alice).taskqueue;
        return std::count(queue.begin(), queue.end(), id) == 1;
    }
};

TEST_F(TimetableReconciliationTest, FreeTimeStopsAnIdleElfAndIsPublishedOnce) {
    player->timetable.slots.fill(ELF_TIMETABLE_ACTIVITY::FREE_TIME);
    Elf& elf = add_elf({1, 1}, alice);
    elf.v = vec2{3, 4};
    take_changes();
    EXPECT_EQ(reconcile(morning), 1);
    EXPECT_EQ(elf.state, ELF_STATE::FREE_TIME);
    EXPECT_EQ(elf.v, vec2{});
    EXPECT_EQ(elf.active_timetable_activity, ELF_TIMETABLE_ACTIVITY::FREE_TIME);
    EXPECT_TRUE(change_of(take_changes(), CommittedWorldObjectKind::ENTITY, elf.id.value));
    reconcile(morning + 60);
    EXPECT_TRUE(take_changes().empty());
    // A player whose timetable is not valid is left alone.
    player->timetable.schema_version = 0;
    EXPECT_EQ(reconcile(morning), 0);
    EXPECT_EQ(reconcile_player_timetable(nullptr, morning), 0);
}

TEST_F(TimetableReconciliationTest, MealsNeedHungerAndBreadAndAFailureWaitsThreeHundredSeconds) {
    Elf& elf = add_elf({1, 1}, alice);
    reconcile(noon);
    EXPECT_EQ(elf.taskid.value, 0u);  // full: no meal
    EXPECT_EQ(elf.timetable_retry_at, 0.0);
    elf.hunger = 50.0f;
    reconcile(noon + 1);
    EXPECT_EQ(elf.taskid.value, 0u);
    EXPECT_EQ(elf.timetable_retry_at, noon + 1 + 300.0);
    const item_id bread = spawn_stack({3, 3}, ITEM_TYPE::BREAD, 2, alice);
    reconcile(noon + 300);
    EXPECT_EQ(elf.taskid.value, 0u);  // still waiting
    reconcile(noon + 301);
    const Task* meal = get_task(elf.taskid);
    ASSERT_NE(meal, nullptr);
    EXPECT_EQ(meal->task_type, TASK_TYPE::EATTASK);
    EXPECT_EQ(static_cast<const EatTask*>(meal)->itemid, bread);
    EXPECT_EQ(elf.timetable_retry_at, 0.0);
}

TEST_F(TimetableReconciliationTest, AtNoonAWorkTaskIsPausedAndTheMealStartsInTheSameFrame) {
    Elf& elf = add_elf({1, 1}, alice);
    elf.hunger = 50.0f;
    spawn_stack({3, 3}, ITEM_TYPE::BREAD, 1, alice);
    GatherTask* work = task_add_root(&manager_of(alice), make_task<GatherTask>(alice, {4, 4}));
    reconcile(morning);
    ASSERT_EQ(elf.taskid, work->id);
    task_start(work);
    reconcile(noon - 60);
    EXPECT_EQ(elf.taskid, work->id);  // 11:59 keeps it
    reconcile(noon);
    EXPECT_EQ(work->state, TASK_STATE::QUEUED);
    EXPECT_EQ(work->assigned_elf_id.value, 0u);
    EXPECT_TRUE(queued(work->id));
    EXPECT_EQ(elf.active_timetable_activity, ELF_TIMETABLE_ACTIVITY::EAT);
    const Task* meal = get_task(elf.taskid);
    ASSERT_NE(meal, nullptr);
    EXPECT_EQ(meal->task_type, TASK_TYPE::EATTASK);
}

TEST_F(TimetableReconciliationTest, ATaskThatMayNotBePausedKeepsTheNewActivityPending) {
    Elf& elf = add_elf({1, 1}, alice);
    ExchangeDepositTask* deposit = task_add_root(&manager_of(alice), make_task<ExchangeDepositTask>(alice, {4, 4}));
    ASSERT_TRUE(task_assign(deposit, &elf));
    elf.active_timetable_activity = ELF_TIMETABLE_ACTIVITY::WORK;
    reconcile(noon);
    EXPECT_EQ(elf.taskid, deposit->id);
    EXPECT_EQ(elf.pending_timetable_activity, ELF_TIMETABLE_ACTIVITY::EAT);
    EXPECT_EQ(elf.active_timetable_activity, ELF_TIMETABLE_ACTIVITY::WORK);
    EXPECT_FALSE(task_pause_for_schedule_transition(deposit, elf.id));
    EXPECT_FALSE(task_pause_for_schedule_transition(nullptr, elf.id));

    CraftTask* craft = task_add_root(&manager_of(alice), make_task<CraftTask>(alice, {6, 6}));
    CraftHaulTask* haul = task_add_child(&manager_of(alice), craft->id, make_task<CraftHaulTask>(alice, {6, 6}));
    haul->haul_state = HAUL_STATE::HAULING;
    EXPECT_FALSE(task_can_pause_for_schedule_transition(haul));
    haul->haul_state = HAUL_STATE::GRABBING;
    EXPECT_TRUE(task_can_pause_for_schedule_transition(haul));
    EXPECT_TRUE(task_can_pause_for_schedule_transition(craft));  // no workshop
    EXPECT_TRUE(task_can_pause_for_schedule_transition(nullptr));
}

TEST_F(TimetableReconciliationTest, APausedChildStaysOutOfTheRootQueue) {
    Elf& elf = add_elf({1, 1}, alice);
    CraftTask* craft = task_add_root(&manager_of(alice), make_task<CraftTask>(alice, {6, 6}));
    CraftHaulTask* haul = task_add_child(&manager_of(alice), craft->id, make_task<CraftHaulTask>(alice, {6, 6}));
    ASSERT_TRUE(task_assign(haul, &elf));
    const std::size_t before = manager_of(alice).taskqueue.size();
    ASSERT_TRUE(task_pause_for_schedule_transition(haul, elf.id));
    EXPECT_EQ(haul->state, TASK_STATE::QUEUED);
    EXPECT_FALSE(queued(haul->id));
    EXPECT_EQ(manager_of(alice).taskqueue.size(), before);
    EXPECT_EQ(elf.taskid.value, 0u);
    EXPECT_EQ(elf.state, ELF_STATE::IDLE);
}

TEST_F(TimetableReconciliationTest, ASleepTaskOfAnElfNowOnAnotherTaskIsCancelledAsStale) {
    Elf& elf = add_elf({1, 1}, alice);
    SleepTask stale = make_task<SleepTask>(alice, {2, 2});
    stale.target_elf_id = elf.id;
    SleepTask* sleep = task_add_root(&manager_of(alice), stale);
    const task_id id = sleep->id;
    GatherTask* work = task_add_root(&manager_of(alice), make_task<GatherTask>(alice, {4, 4}));
    ASSERT_TRUE(task_assign(work, &elf));
    reconcile(morning);
    const Task* gone = get_task(id);
    EXPECT_TRUE(!gone || gone->state == TASK_STATE::CANCELLED);
    EXPECT_EQ(elf.taskid, work->id);
}

TEST_F(TimetableReconciliationTest, TheLowestElfIdIsServedFirst) {
    Elf& later = add_elf({1, 1}, alice);
    Elf& earlier = add_elf({1, 2}, alice);
    const entity_id low{5}, high{6};
    change_stored_entity_id(*get_chunk_group(world_tile{1, 1})->entities, later, high);
    register_entity_in_group(high, get_chunk_group(world_tile{1, 1}));
    change_stored_entity_id(*get_chunk_group(world_tile{1, 2})->entities, earlier, low);
    register_entity_in_group(low, get_chunk_group(world_tile{1, 2}));
    GatherTask* only = task_add_root(&manager_of(alice), make_task<GatherTask>(alice, {4, 4}));
    EXPECT_EQ(reconcile(morning), 2);
    EXPECT_EQ(earlier.taskid, only->id);
    EXPECT_EQ(later.taskid.value, 0u);
}

TEST_F(TimetableReconciliationTest, APausedStockpileHaulIsCancelledNotQueued) {
    Elf& elf = add_elf({1, 1}, alice);
    StockpileHaulTask record = make_task<StockpileHaulTask>(alice, {5, 5});
    StockpileHaulTask* haul = task_add_to_storage(&manager_of(alice), record);
    ASSERT_NE(haul, nullptr);
    const task_id id = haul->id;
    ASSERT_TRUE(task_assign(haul, &elf));
    ASSERT_TRUE(task_pause_for_schedule_transition(haul, elf.id));
    const Task* gone = get_task(id);
    EXPECT_TRUE(!gone || gone->state == TASK_STATE::CANCELLED);
    EXPECT_FALSE(queued(id));
    EXPECT_EQ(elf.taskid.value, 0u);
}

}  // namespace
