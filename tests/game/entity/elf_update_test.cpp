// The elf update: hunger and starvation in 32-bit steps, a clock that stands still, death by
// starvation with its cancelled task, an assignment that names no task, starting a task's tree,
// a task kind that has no tree, and the step of a worker that only walks on, which the group
// threads take side by side.
#include <gtest/gtest.h>

#include "game/block/block_spawn.h"
#include "game/entity/elf_update.h"
#include "game/simulation/task_storage_port.h"
#include "game/simulation/world_clock.h"
#include "game/task/task_assignment.h"
#include "game/task/task_manager.h"
#include "game/task/task_storage.h"
#include "support/log_capture.h"
#include "support/task_world.h"

namespace {

constexpr player_id alice{1};
constexpr f32 step = 1.0f / 240.0f;

struct ElfUpdateTest : TaskWorldFixture {
    WorldClock saved_clock{};
    void SetUp() override {
        TaskWorldFixture::SetUp();
        saved_clock = world_clock;
        world_clock.rate = 1.0;
        add_worker_player(alice);
    }
    void TearDown() override {
        world_clock = saved_clock;
        TaskWorldFixture::TearDown();
    }
    bool destroyed(const Elf& elf) {
        return (to_underlying(elf.lifecycle_state) & to_underlying(ENTITY_STATE::DESTROYED)) != 0;
    }
    template <class K>
    K* assign(Elf& elf, world_tile at) {
        K* task = task_add_root(&manager_of(alice), make_task<K>(alice, at));
        EXPECT_TRUE(task_assign(task, &elf));
        return task;
    }
};

TEST_F(ElfUpdateTest, HungerFallsASixthPerSecondAndStarvationHurtsFromTheFortyNinthStep) {
    Elf& elf = add_elf({1, 1}, alice);
    elf.health = 100;
    for (int i = 0; i < 240; ++i) update(elf, step);
    EXPECT_NEAR(elf.hunger, 100.0f - 1.0f / 6.0f, 1e-3f);
    EXPECT_EQ(elf.starvation_accum, 0.0f);

    elf.hunger = 0.0f;
    for (int i = 0; i < 48; ++i) update(elf, step);
    EXPECT_EQ(elf.health, 100);
    EXPECT_LT(elf.starvation_accum, 1.0f);
    update(elf, step);
    EXPECT_EQ(elf.health, 99);
    EXPECT_FALSE(destroyed(elf));

    // Fed again, the fraction of a point is forgotten in the next step.
    elf.starvation_accum = 0.5f;
    elf.hunger = 10.0f;
    update(elf, step);
    EXPECT_EQ(elf.starvation_accum, 0.0f);
}

TEST_F(ElfUpdateTest, AStoppedClockLeavesAnIdleElfUnrecorded) {
    Elf& elf = add_elf({1, 1}, alice);
    elf.hunger = 0.0f;
    elf.starvation_accum = 0.5f;
    take_changes();
    for (const f64 rate : {0.0, -2.0}) {
        world_clock.rate = rate;
        update(elf, step);
        EXPECT_TRUE(take_changes().empty());
        EXPECT_EQ(elf.starvation_accum, 0.5f);
    }
    world_clock.rate = 1.0;
    elf.hunger = 50.0f;
    update(elf, step);
    EXPECT_TRUE(change_of(take_changes(), CommittedWorldObjectKind::ENTITY, elf.id.value));
}

TEST_F(ElfUpdateTest, AStarvingElfDiesAndItsTaskIsCancelled) {
    Elf& elf = add_elf({1, 1}, alice);
    GatherTask* task = assign<GatherTask>(elf, {3, 3});
    const task_id id = task->id;
    elf.health = 1;
    elf.hunger = 0.0f;
    elf.starvation_accum = 0.99f;
    take_changes();
    LogCapture log;
    update(elf, step);
    EXPECT_TRUE(destroyed(elf));
    EXPECT_EQ(elf.taskid.value, 0u);
    EXPECT_FALSE(elf.behaviour);
    const Task* gone = get_task(id);
    EXPECT_TRUE(!gone || gone->state == TASK_STATE::CANCELLED);
    const auto changes = take_changes();
    const auto elf_change = change_of(changes, CommittedWorldObjectKind::ENTITY, elf.id.value);
    ASSERT_TRUE(elf_change);
    EXPECT_EQ(elf_change->operation, CommittedWorldOperation::DESTROY);
    bool logged = false;
    for (const std::string& line : log.lines()) {
        logged =
            logged || line.find("elf id=" + std::to_string(elf.id.value) + " starved to death") != std::string::npos;
    }
    EXPECT_TRUE(logged);
    // A destroyed elf is left alone.
    update(elf, step);
    EXPECT_TRUE(take_changes().empty());
}

TEST_F(ElfUpdateTest, AnAssignmentOfAMissingTaskIsClearedOnce) {
    Elf& elf = add_elf({1, 1}, alice);
    elf.assigned = true;
    elf.taskid = task_id{9999};
    take_changes();
    LogCapture log;
    update(elf, step);
    EXPECT_EQ(elf.taskid.value, 0u);
    EXPECT_FALSE(elf.assigned);
    EXPECT_EQ(elf.state, ELF_STATE::IDLE);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "[Warning] [Tasks] elf id=" + std::to_string(elf.id.value) +
                                  " has invalid assigned task id=9999; clearing assignment\n");
    EXPECT_TRUE(change_of(take_changes(), CommittedWorldObjectKind::ENTITY, elf.id.value));
}

TEST_F(ElfUpdateTest, AnAssignedTaskStartsWithItsKindsTreeAndState) {
    Elf& elf = add_elf({1, 1}, alice);
    GatherTask* task = assign<GatherTask>(elf, {3, 3});
    update(elf, step);
    EXPECT_EQ(elf.state, ELF_STATE::GATHERING);
    EXPECT_TRUE(elf.behaviour);
    EXPECT_EQ(task->state, TASK_STATE::RUNNING);
}

TEST_F(ElfUpdateTest, AWalkTaskWithoutATreeFailsInsteadOfTickingNothing) {
    Elf& elf = add_elf({1, 1}, alice);
    const WalkTask walk = make_task<WalkTask>(alice, {3, 3});
    ASSERT_TRUE(task_storage_add(*manager_of(alice).tasks, walk));
    Task* task = get_task(walk.id);
    ASSERT_NE(task, nullptr);
    ASSERT_TRUE(task_assign(task, &elf));
    update(elf, step);
    EXPECT_EQ(elf.state, ELF_STATE::WALKING);
    EXPECT_FALSE(elf.behaviour);
    update(elf, step);
    EXPECT_NE(elf.taskid, task->id);
    EXPECT_FALSE(elf.behaviour);
}

// Two workers on one tile with the same walk: one stepped by `update` alone, the other by
// `update_walking_elf` where it takes the step and by `update` where it does not. A wall dropped on
// their next tile halfway makes both search again. They must walk alike, step for step.
TEST_F(ElfUpdateTest, AWorkerWhoOnlyWalksOnTakesTheStepTheFullUpdateTakes) {
    Elf& full = add_elf({1, 1}, alice);
    Elf& walking = add_elf({1, 1}, alice);
    assign<GatherTask>(full, {14, 3});
    assign<GatherTask>(walking, {14, 3});
    int walked_on = 0;
    bool walled = false;
    for (int i = 0; i < 4000 && full.taskid.value != 0; ++i) {
        if (i == 200) {
            ASSERT_FALSE(full.path.empty());
            ASSERT_TRUE(spawn_wall(alice, full.path.back()).ok);
            walled = true;
        }
        take_changes();
        update(full, step);
        if (update_walking_elf(walking, step)) {
            ++walked_on;
        } else {
            update(walking, step);
        }
        ASSERT_EQ(walking.p, full.p) << "step " << i;
        ASSERT_EQ(walking.v, full.v) << "step " << i;
        ASSERT_EQ(walking.a, full.a) << "step " << i;
        ASSERT_EQ(walking.path, full.path) << "step " << i;
        ASSERT_EQ(walking.state, full.state) << "step " << i;
        ASSERT_EQ(walking.hunger, full.hunger) << "step " << i;
        const auto changes = take_changes();
        ASSERT_EQ(change_of(changes, CommittedWorldObjectKind::ENTITY, walking.id.value).has_value(),
                  change_of(changes, CommittedWorldObjectKind::ENTITY, full.id.value).has_value());
    }
    EXPECT_TRUE(walled);
    EXPECT_EQ(full.taskid.value, 0u);
    EXPECT_EQ(walking.taskid.value, 0u);
    // Most steps only walked on; the first, the search after the wall and the end did not.
    EXPECT_GT(walked_on, 300);
}

// A step that would leave the worker starving, or one of a worker whose tree would not walk, is
// left to the full update, and the worker is left as it was.
TEST_F(ElfUpdateTest, AWalkerAboutToStarveOrNotWalkingIsLeftToTheFullUpdate) {
    Elf& elf = add_elf({1, 1}, alice);
    assign<GatherTask>(elf, {14, 3});
    EXPECT_FALSE(update_walking_elf(elf, step));  // assigned, not started
    update(elf, step);
    update(elf, step);
    ASSERT_TRUE(update_walking_elf(elf, step));
    elf.hunger = elf_hunger_per_game_second * step / 2;
    const world_pos p = elf.p;
    take_changes();
    EXPECT_FALSE(update_walking_elf(elf, step));
    EXPECT_EQ(elf.p, p);
    EXPECT_TRUE(take_changes().empty());
    elf.hunger = 50.0f;
    elf.path.clear();
    EXPECT_FALSE(update_walking_elf(elf, step));
}

}  // namespace
