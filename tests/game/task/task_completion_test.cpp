// Ending tasks well and failing them: a completed child unlinks itself and leaves its parent
// waiting, a finished build journals its block (or warns when the block is gone), a sleep gives its
// bed back only to its own elf, and a failure is retried or cancels the tree by kind.
#include <gtest/gtest.h>

#include "game/block/bed.h"
#include "game/block/block_lookups.h"
#include "game/block/block_spawn.h"
#include "game/simulation/task_storage_port.h"
#include "game/task/task_assignment.h"
#include "game/task/task_completion.h"
#include "game/task/task_manager.h"
#include "support/log_capture.h"
#include "support/task_world.h"

namespace {

constexpr player_id alice{1};

struct TaskCompletionTest : TaskWorldFixture {
    void SetUp() override {
        TaskWorldFixture::SetUp();
        add_worker_player(alice);
    }

    template <class K>
    K* running(K* task, Elf& elf) {
        EXPECT_TRUE(task_assign(task, &elf));
        task_start(task);
        EXPECT_EQ(task->state, TASK_STATE::RUNNING);
        return task;
    }
};

TEST_F(TaskCompletionTest, ACompletedChildLeavesItsParentQueuedAndTheNextChildNext) {
    CraftTask* root = task_add_root(&manager_of(alice), make_task<CraftTask>(alice, {3, 3}));
    CraftHaulTask* a = task_add_child(&manager_of(alice), root->id, make_task<CraftHaulTask>(alice, {3, 3}));
    CraftHaulTask* b = task_add_child(&manager_of(alice), root->id, make_task<CraftHaulTask>(alice, {3, 3}));
    b->item_type = ITEM_TYPE::LOG;
    spawn_stack({4, 4}, ITEM_TYPE::LOG, 1);
    Elf& elf = add_elf({2, 2}, alice);
    running(a, elf);
    a->itemid = item_id{};  // nothing left to hand back
    const u64 root_revision = root->revision;
    take_changes();

    LogCapture log;
    task_complete(a, elf.id);
    EXPECT_EQ(a->state, TASK_STATE::COMPLETED);
    EXPECT_EQ(root->state, TASK_STATE::QUEUED);
    EXPECT_EQ(root->children, std::vector<task_id>{b->id});
    EXPECT_EQ(root->revision, root_revision + 1);
    EXPECT_EQ(log.lines().front(), "[Info] [Tasks] task.complete id=" + std::to_string(a->id.value) +
                                       " type=CraftHaulTask owner=1 elf=" + std::to_string(elf.id.value) + "\n");
    // The freed elf sought at once and took the next child.
    EXPECT_EQ(elf.taskid, b->id);
    EXPECT_EQ(b->state, TASK_STATE::ASSIGNED);
    const auto changes = take_changes();
    EXPECT_EQ(change_of(changes, CommittedWorldObjectKind::TASK, a->id.value)->operation,
              CommittedWorldOperation::DESTROY);
    EXPECT_EQ(change_of(changes, CommittedWorldObjectKind::TASK, root->id.value)->operation,
              CommittedWorldOperation::UPDATE);
}

TEST_F(TaskCompletionTest, ABuildWhoseBlockIsGoneWarnsAndStillCompletes) {
    BuildTask build = make_task<BuildTask>(alice, {4, 4});
    build.blockid = block_id{999};
    Elf& elf = add_elf({2, 2}, alice);
    BuildTask* task = running(task_add_root(&manager_of(alice), build), elf);
    LogCapture log;
    task_complete(task, elf.id);
    EXPECT_EQ(task->state, TASK_STATE::COMPLETED);
    bool warned = false;
    for (const std::string& line : log.lines()) {
        warned = warned || line == "[Warning] [Tasks] task.block_checkpoint missing block task=" +
                                       std::to_string(task->id.value) + " block=999 location=(4, 4)\n";
    }
    EXPECT_TRUE(warned);
}

TEST_F(TaskCompletionTest, ASleepGivesItsBedBackOnlyWhenItsElfHoldsIt) {
    group_of({0, 0});
    const BlockSpawnResult spawned = spawn_bed(alice, {6, 6});
    ASSERT_TRUE(spawned.ok);
    Bed* bed = static_cast<Bed*>(get_block_from_chunk({6, 6}, spawned.id));
    Elf& sleeper = add_elf({6, 5}, alice);
    for (const entity_id holder : {sleeper.id, entity_id{12345}}) {
        bed->sleeping_elf_id = holder;
        SleepTask sleep = make_task<SleepTask>(alice, {6, 6});
        sleep.bedid = bed->id;
        sleep.target_elf_id = sleeper.id;
        SleepTask* task = running(task_add_root(&manager_of(alice), sleep), sleeper);
        task_complete(task, sleeper.id);
        EXPECT_EQ(task->bedid, block_id{});
        EXPECT_EQ(bed->sleeping_elf_id, holder == sleeper.id ? entity_id{} : holder);
    }
}

TEST_F(TaskCompletionTest, AFailedWalkIsRetriedByKindAndAnyOtherFailureCancels) {
    Elf& elf = add_elf({2, 2}, alice);
    WoodCutTask* cut = running(task_add_root(&manager_of(alice), make_task<WoodCutTask>(alice, {3, 3})), elf);
    cut->walk_failed = true;
    finish_failed_task(cut, elf.id, "walk failed");
    EXPECT_EQ(cut->state, TASK_STATE::QUEUED);
    EXPECT_FALSE(cut->walk_failed);
    EXPECT_EQ(manager_of(alice).taskqueue.back(), cut->id);

    CraftTask* root = task_add_root(&manager_of(alice), make_task<CraftTask>(alice, {3, 3}));
    CraftHaulTask* haul = task_add_child(&manager_of(alice), root->id, make_task<CraftHaulTask>(alice, {3, 3}));
    Elf& hauler = add_elf({2, 3}, alice);
    running(haul, hauler);
    haul->walk_failed = true;
    finish_failed_task(haul, hauler.id, "walk failed");
    EXPECT_EQ(haul->state, TASK_STATE::CANCELLED);
    EXPECT_EQ(root->state, TASK_STATE::CANCELLED);

    GatherTask* gather = task_add_root(&manager_of(alice), make_task<GatherTask>(alice, {3, 3}));
    Elf& gatherer = add_elf({2, 4}, alice);
    running(gather, gatherer);
    finish_failed_task(gather, gatherer.id, "gather failed");
    EXPECT_EQ(gather->state, TASK_STATE::CANCELLED);
}

TEST_F(TaskCompletionTest, ADeliveredItemCanOnlyBeCommittedByAHaulToAStockpileWorkshopOrExchange) {
    BuildsiteHaulTask* haul = task_add_to_storage(&manager_of(alice), make_task<BuildsiteHaulTask>(alice, {1, 1}));
    EXPECT_DEATH(task_mark_delivered_item(haul), "cannot commit a delivered item");
}

}  // namespace
