// Build-site repair after a chunk is loaded: stale builds finished, missing build trees made again,
// orphaned hauls relinked, hauls no longer needed cancelled, unsown wheat given its sowing; and the
// repeat of a finished haul while its block still needs logs.
#include <gtest/gtest.h>

#include "game/block/block_lookups.h"
#include "game/block/block_spawn.h"
#include "game/block/wheat.h"
#include "game/item/item_move.h"
#include "game/item/item_pool.h"
#include "game/production/workshop.h"
#include "game/simulation/task_storage_port.h"
#include "game/task/active_task_lookups.h"
#include "game/task/build_site_repair.h"
#include "game/task/task_assignment.h"
#include "game/task/task_completion.h"
#include "game/task/task_manager.h"
#include "game/task/task_seeking.h"
#include "game/world/tilemap.h"
#include "support/log_capture.h"
#include "support/task_world.h"

namespace {

constexpr player_id alice{1};

struct BuildSiteRepairTest : TaskWorldFixture {
    void SetUp() override {
        TaskWorldFixture::SetUp();
        add_worker_player(alice);
        chunk = &ready_chunk({0, 0});
    }

    Block& wall_at(world_tile tile, player_id owner = alice) {
        const BlockSpawnResult spawned = spawn_wall(owner, tile);
        EXPECT_TRUE(spawned.ok);
        return *get_block_from_chunk(tile, spawned.id);
    }
    static void needs_nothing(Block& block) {
        for (NeededMaterial& need : block.needed_materials) need = {};
    }
    static bool logged(const LogCapture& log, const std::string& text) {
        for (const std::string& line : log.lines()) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }

    Chunk* chunk = nullptr;
};

TEST_F(BuildSiteRepairTest, AChunkWithoutBuildingBlocksNeedsNothing) {
    Block& wall = wall_at({2, 2});
    wall.state = BLOCK_STATE::NONE;
    Block& destroyed = wall_at({3, 3});
    destroyed.state = BLOCK_STATE::DESTROYED;
    LogCapture log;
    EXPECT_EQ(repair_build_tasks_for_chunk(chunk), 0);
    EXPECT_EQ(repair_build_tasks_for_chunk(nullptr), 0);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(manager_of(alice).taskqueue.empty());
}

TEST_F(BuildSiteRepairTest, AFinishedBuildLosesItsBuildingStateAndLeavesItsBlockWorking) {
    const BlockSpawnResult shop = spawn_workshop(alice, {4, 4}, WORKSHOP_TYPE::MILL);
    ASSERT_TRUE(shop.ok);
    const BlockSpawnResult field = spawn_wheat(alice, {5, 5});
    ASSERT_TRUE(field.ok);
    for (Block* block : {get_block_from_chunk({4, 4}, shop.id), get_block_from_chunk({5, 5}, field.id)}) {
        needs_nothing(*block);
        block->build_progress = 1.0f;
    }
    take_changes();
    EXPECT_EQ(repair_build_tasks_for_chunk(chunk), 2);
    const auto* workshop = get_workshop_from_chunk({4, 4}, shop.id);
    const auto* wheat = get_wheat_from_chunk({5, 5}, field.id);
    EXPECT_EQ(workshop->state, BLOCK_STATE::NONE);
    EXPECT_EQ(workshop->workshopstate, WORKSHOP_STATE::IDLE);
    EXPECT_EQ(wheat->state, BLOCK_STATE::NONE);
    EXPECT_EQ(wheat->wheatstate, WHEAT_STATE::GROWING);
    const auto changes = take_changes();
    EXPECT_EQ(change_of(changes, CommittedWorldObjectKind::BLOCK, shop.id.value)->operation,
              CommittedWorldOperation::UPDATE);
    EXPECT_TRUE(manager_of(alice).taskqueue.empty());  // no tree for a finished block
}

TEST_F(BuildSiteRepairTest, AWallThatNeedsLogsGetsItsTreeAgainAndTheTreeIsPublished) {
    Block& wall = wall_at({2, 2});
    Elf& elf = add_elf({1, 1}, alice);
    take_changes();
    EXPECT_EQ(repair_build_tasks_for_chunk(chunk), 1);
    BuildTask* build = find_active_build_task_for_block(&manager_of(alice), &wall);
    ASSERT_NE(build, nullptr);
    ASSERT_EQ(build->children.size(), 1u);
    const Task* haul = get_task(build->children[0]);
    EXPECT_EQ(haul->task_type, TASK_TYPE::BUILDSITEHAULTASK);
    EXPECT_EQ(haul->location, wall.pos);
    EXPECT_EQ(elf.taskid, task_id{});  // it was offered the work, but no log lies anywhere
    const auto changes = take_changes();
    const auto tree = change_of(changes, CommittedWorldObjectKind::TASK_TREE, build->id.value);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->operation, CommittedWorldOperation::CREATE);

    EXPECT_EQ(repair_build_tasks_for_chunk(chunk), 0);  // consistent now: nothing more to do
}

TEST_F(BuildSiteRepairTest, AnOrphanedHaulIsLinkedBackWithoutASecondOne) {
    Block& wall = wall_at({2, 2});
    BuildTask* build = add_build_task(&manager_of(alice), wall.pos, wall.id, alice, true);
    const task_id haul_id = build->children.at(0);
    build->children.clear();
    LogCapture log;
    EXPECT_FALSE(repair_build_task_for_block(&wall));  // a relink alone is no repair
    EXPECT_EQ(build->children, std::vector<task_id>{haul_id});
    EXPECT_TRUE(
        logged(log, "task.repair_build relinked orphan BuildsiteHaulTask child=" + std::to_string(haul_id.value)));
    EXPECT_EQ(manager_of(alice).tasks->count, 2);
}

TEST_F(BuildSiteRepairTest, AHaulNoLongerNeededIsCancelledAloneAndTheTreePublished) {
    Block& wall = wall_at({2, 2});
    BuildTask* build = add_build_task(&manager_of(alice), wall.pos, wall.id, alice, true);
    Task* haul = get_task(build->children.at(0));
    needs_nothing(wall);
    take_changes();
    LogCapture log;
    EXPECT_TRUE(repair_build_task_for_block(&wall));
    EXPECT_EQ(haul->state, TASK_STATE::CANCELLED);
    EXPECT_EQ(build->state, TASK_STATE::QUEUED);
    EXPECT_TRUE(build->children.empty());
    EXPECT_TRUE(logged(log, "reason=build materials already delivered"));
    EXPECT_TRUE(change_of(take_changes(), CommittedWorldObjectKind::TASK_TREE, build->id.value));
    EXPECT_EQ(get_next_subtask(build), build);
}

TEST_F(BuildSiteRepairTest, UnsownWheatIsGivenItsSowingOnce) {
    const BlockSpawnResult field = spawn_wheat(alice, {5, 5});
    ASSERT_TRUE(field.ok);
    Block* wheat = get_block_from_chunk({5, 5}, field.id);
    EXPECT_TRUE(repair_build_task_for_block(wheat));
    SowTask* sow = find_active_sow_task_for_wheat(field.id);
    ASSERT_NE(sow, nullptr);
    EXPECT_EQ(sow->location, (world_tile{5, 5}));
    EXPECT_EQ(find_active_build_task_for_block(&manager_of(alice), wheat), nullptr);
    EXPECT_FALSE(repair_build_task_for_block(wheat));
}

TEST_F(BuildSiteRepairTest, ABlockWithoutAKnownOwnerIsReportedAndLeftAlone) {
    Block& wall = wall_at({2, 2}, player_id{50});
    LogCapture log;
    EXPECT_FALSE(repair_build_task_for_block(&wall));
    EXPECT_TRUE(logged(log, "task.repair_build missing owner/task_manager block=" + std::to_string(wall.id.value)));
}

TEST_F(BuildSiteRepairTest, AFinishedHaulRunsAgainWhileItsBlockStillNeedsLogs) {
    Block& wall = wall_at({2, 2});
    BuildTask* build = add_build_task(&manager_of(alice), wall.pos, wall.id, alice, true);
    auto* haul = static_cast<BuildsiteHaulTask*>(get_task(build->children.at(0)));
    const item_id near = spawn_stack({3, 2}, ITEM_TYPE::LOG, 1);
    const item_id far = spawn_stack({20, 20}, ITEM_TYPE::LOG, 1);
    Elf& elf = add_elf({1, 1}, alice);
    elf_seek_task(&elf);
    ASSERT_EQ(elf.taskid, haul->id);
    EXPECT_EQ(haul->itemid, near);
    task_start(haul);

    // As if the log was delivered: it is gone, and the wall still needs more.
    ASSERT_TRUE(remove_item_from_owner(near));
    task_complete(haul, elf.id);
    EXPECT_NE(haul->state, TASK_STATE::COMPLETED);
    EXPECT_EQ(elf.taskid, haul->id);  // sought at once and took the same haul again, for a new log
    EXPECT_EQ(haul->itemid, far);
    EXPECT_TRUE(has_item_state(*get_item(far), ITEM_STATE::RESERVED));
    task_start(haul);

    needs_nothing(wall);
    task_complete(haul, elf.id);
    EXPECT_EQ(haul->state, TASK_STATE::COMPLETED);
    EXPECT_EQ(elf.taskid, build->id);  // now the build itself
}

}  // namespace
