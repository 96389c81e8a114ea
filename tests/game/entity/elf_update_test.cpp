// The elf update: hunger and starvation in 32-bit steps, a clock that stands still, death by
// starvation with its cancelled task, an assignment that names no task, starting a task's tree,
// a task kind that has no tree, the step of a worker that only walks on, which the group threads
// take side by side, and a task another group cancels while the worker's path search has let the
// world mutex go.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/log.h"
#include "game/block/block_spawn.h"
#include "game/entity/elf_update.h"
#include "game/simulation/task_storage_port.h"
#include "game/simulation/world_clock.h"
#include "game/task/task_assignment.h"
#include "game/task/task_manager.h"
#include "game/task/task_storage.h"
#include "game/world/chunk_group.h"
#include "game/world/world_lock.h"
#include "support/log_capture.h"
#include "support/production_world.h"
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

// The log line a worker's failed path search writes while the world mutex is let go opens a window:
// the line waits there, on the searching thread, until another thread has done its work under the
// world mutex. Log sinks are plain functions, so the window is the test program's own.
struct UnlockedWindow {
    std::mutex lock;
    std::condition_variable changed;
    std::string opening_line;
    bool open = false;
    bool closed = false;
    std::vector<std::string> lines;
};
UnlockedWindow window;
constexpr auto window_guard = std::chrono::seconds(20);  // only a broken test waits so long

void catch_in_window(std::string_view line, u32, bool) {
    std::unique_lock guard(window.lock);
    window.lines.emplace_back(line);
    if (window.open || line.find(window.opening_line) == std::string_view::npos) return;
    window.open = true;
    window.changed.notify_all();
    window.changed.wait_for(guard, window_guard, [] { return window.closed; });
}
void catch_critical_in_window(std::string_view line, bool) {
    std::lock_guard guard(window.lock);
    window.lines.emplace_back(line);
}

struct CraftHaulsOfTwoGroups : ProductionWorldFixture {
    void TearDown() override {
        log_set_sinks(nullptr, nullptr, nullptr);
        ProductionWorldFixture::TearDown();
    }
    CraftHaulTask* add_haul(task_id root, const Workshop& mill, ITEM_TYPE kind, item_id stack) {
        CraftHaulTask haul = make_task<CraftHaulTask>(alice, mill.pos);
        haul.workshopid = mill.id;
        haul.item_type = kind;
        haul.itemamount = 1;
        haul.itemid = stack;
        return task_add_child(&manager_of(alice), root, std::move(haul));
    }
};

// A recipe of two input kinds, whose hauls two workers of two groups hold. The far worker's stack is
// walled in, so its path search fails; while that search has let the world mutex go, the near
// worker finds its own stack gone, and its failed haul cancels the craft tree, the far haul with it
// as a sibling. The far worker must then let go of the cancelled haul, not cancel it again.
TEST_F(CraftHaulsOfTwoGroups, AHaulCancelledAsASiblingWhileItsWorkerSearchesIsEndedOnce) {
    add_worker_player(alice);
    Workshop& mill = built_workshop(alice, {6, 6}, WORKSHOP_TYPE::MILL);
    CraftOrder& order = add_order(mill, CRAFT_ORDER_TYPE::MANY, ITEM_TYPE::FLOUR, 2);
    order.state = CRAFT_ORDER_STATE::INPROGRESS;
    const craftorder_id order_id = order.id;
    const u64 order_revision = order.revision;
    CraftTask craft = make_task<CraftTask>(alice, mill.pos);
    craft.workshopid = mill.id;
    craft.craftorderid = order_id;
    craft.item_type = ITEM_TYPE::FLOUR;
    const task_id root = task_add_root(&manager_of(alice), std::move(craft))->id;

    constexpr s64 far_x = 3 * chunk_side_tiles;  // a chunk apart: a group of its own
    ready_chunk({3, 0});
    const world_tile walled_in{far_x + 20, 20};
    for (s64 dy = -1; dy <= 1; ++dy) {
        for (s64 dx = -1; dx <= 1; ++dx) {
            if (dx == 0 && dy == 0) continue;
            ASSERT_TRUE(spawn_wall(alice, {walled_in.x + dx, walled_in.y + dy}).ok);
        }
    }
    Task* near_haul = add_haul(root, mill, ITEM_TYPE::LOG, item_id{987654});  // a stack that is gone
    Task* far_haul =
        add_haul(root, mill, ITEM_TYPE::IRONOREITEM, spawn_stack(walled_in, ITEM_TYPE::IRONOREITEM, 1, alice));
    ASSERT_NE(near_haul, nullptr);
    ASSERT_NE(far_haul, nullptr);
    const task_id far_id = far_haul->id;
    Elf& near = add_elf({4, 4}, alice);
    Elf& far = add_elf({far_x + 4, 4}, alice);
    ASSERT_NE(get_chunk_of_tile({4, 4})->group, get_chunk_of_tile({far_x + 4, 4})->group);
    ASSERT_TRUE(task_assign(near_haul, &near));
    ASSERT_TRUE(task_assign(far_haul, &far));
    update(near, step);  // both start their trees
    update(far, step);

    window.opening_line = "walk path failed: elf=" + std::to_string(far.id.value) + " ";
    log_set_sinks(&catch_in_window, &catch_critical_in_window, nullptr);
    std::thread near_group([&] {
        {
            std::unique_lock guard(window.lock);
            if (!window.changed.wait_for(guard, window_guard, [] { return window.open; })) return;
        }
        {
            WorldLock locked;
            update(near, step);
        }
        std::lock_guard guard(window.lock);
        window.closed = true;
        window.changed.notify_all();
    });
    std::thread far_group([&] {
        WorldLock locked;
        update(far, step);
    });
    far_group.join();
    near_group.join();
    log_set_sinks(nullptr, nullptr, nullptr);

    ASSERT_TRUE(window.open) << "the far worker's search did not fail";
    const std::string cancelled = "task.cancel id=" + std::to_string(far_id.value) + " ";
    EXPECT_EQ(std::ranges::count_if(window.lines,
                                    [&](const std::string& line) { return line.find(cancelled) != std::string::npos; }),
              1);
    // The order went back to its workshop once, and the cancelled root is not queued again.
    const CraftOrder* returned = workshop_find_craft_order(&workshop(mill.id), order_id);
    ASSERT_NE(returned, nullptr);
    EXPECT_EQ(returned->state, CRAFT_ORDER_STATE::NONE);
    EXPECT_EQ(returned->revision, order_revision + 1);
    EXPECT_EQ(std::ranges::count(manager_of(alice).taskqueue, root), 0);
    EXPECT_EQ(far.taskid.value, 0u);
    EXPECT_FALSE(far.behaviour);
}

}  // namespace
