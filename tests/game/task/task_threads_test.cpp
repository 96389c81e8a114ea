// One player's work done on the eight group threads at once: every thread finishes its elf's task
// and seeks the next from the same root queue, as elf workers of eight groups do inside one window.
// Run under the thread sanitizer, it shows that the task paths keep the thread rule (the world
// mutex around the elf pass, each thread journalling into its own group).
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "game/simulation/entity_storage_port.h"
#include "game/simulation/task_storage_port.h"
#include "game/task/task_assignment.h"
#include "game/task/task_completion.h"
#include "game/task/task_manager.h"
#include "game/task/task_seeking.h"
#include "game/world/world_lock.h"
#include "support/task_world.h"

namespace {

constexpr player_id alice{1};
constexpr s64 group_total = 8;
constexpr s64 tasks_per_elf = 40;

struct TaskThreadsTest : TaskWorldFixture {};

TEST_F(TaskThreadsTest, EightGroupThreadsFinishAndSeekTheTasksOfOnePlayerAtOnce) {
    add_worker_player(alice);
    std::vector<ChunkGroup*> groups;
    std::vector<entity_id> elves;
    for (s64 g = 0; g < group_total; ++g) {
        groups.push_back(&group_of({g * 2, 0}));  // chunks apart from one another: a group each
        elves.push_back(add_elf({g * 64 + 1, 1}, alice).id);
    }
    std::set<chunk_group_id> distinct;
    for (const ChunkGroup* group : groups) distinct.insert(group->id);
    ASSERT_EQ(distinct.size(), static_cast<std::size_t>(group_total));
    for (s64 i = 0; i < group_total * tasks_per_elf; ++i) {
        task_add_root(&manager_of(alice), make_task<GatherTask>(alice, {(i % group_total) * 64 + 2, 2}));
    }

    std::vector<s64> finished(group_total, 0);
    std::vector<std::thread> threads;
    for (s64 g = 0; g < group_total; ++g) {
        threads.emplace_back([&, g] {
            GroupJournalScope scope(*groups[static_cast<std::size_t>(g)]);
            for (s64 step = 0; step < tasks_per_elf * 2; ++step) {
                WorldLock lock;
                Elf* elf = get_elf(elves[static_cast<std::size_t>(g)]);
                Task* task = get_task(elf->taskid);
                if (task == nullptr) {
                    elf_seek_task(elf);
                    continue;
                }
                task_start(task);
                task_complete(task, elf->id);
                ++finished[static_cast<std::size_t>(g)];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    // Every task was taken by one elf only: completed exactly once or still held by its elf.
    s64 completed = 0, held = 0;
    for (s64 g = 0; g < group_total; ++g) completed += finished[static_cast<std::size_t>(g)];
    for (entity_id id : elves) held += get_elf(id)->taskid.value != 0 ? 1 : 0;
    EXPECT_EQ(completed + held + static_cast<s64>(manager_of(alice).taskqueue.size()), group_total * tasks_per_elf);
    EXPECT_GT(completed, 0);
    const auto changes = take_changes();
    for (entity_id id : elves) EXPECT_TRUE(change_of(changes, CommittedWorldObjectKind::ENTITY, id.value));
}

}  // namespace
