// Waking the hauls that wait for an item kind: on random task trees of two players, the delays lifted
// are exactly those of the hauls that are the next subtask of a root in a queue, QUEUED and still
// looking for that kind, as a walk over every queued root finds them. Waking every player's idle
// workers at once gives each player's tasks to its own workers in storage order.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "game/simulation/players_table.h"
#include "game/simulation/task_storage_port.h"
#include "game/task/idle_elf_wake.h"
#include "game/task/task_manager.h"
#include "support/task_world.h"

namespace {

constexpr player_id alice{1};
constexpr player_id bob{2};
constexpr f64 waiting_delay_s = 1e6;

struct IdleElfWakeTest : TaskWorldFixture {
    std::mt19937 random{11};
    std::vector<task_id> hauls;

    bool chance(u32 percent) { return random() % 100 < percent; }

    // A root with up to three hauls in different states; now and then a root that has left the queue.
    void add_tree(player_id owner) {
        TaskManager& manager = manager_of(owner);
        const world_tile at{static_cast<s64>(random() % 30), static_cast<s64>(random() % 30)};
        const task_id root = chance(50) ? task_add_root(&manager, make_task<CraftTask>(owner, at))->id
                                        : task_add_root(&manager, make_task<BuildTask>(owner, at))->id;
        const u32 children = random() % 4;
        for (u32 c = 0; c < children; ++c) {
            Task* haul = nullptr;
            if (chance(50)) {
                CraftHaulTask* craft = task_add_child(&manager, root, make_task<CraftHaulTask>(owner, at));
                craft->item_type = chance(60) ? ITEM_TYPE::LOG : ITEM_TYPE::BERRY;
                craft->has_found_item = chance(20);
                haul = craft;
            } else {
                BuildsiteHaulTask* build = task_add_child(&manager, root, make_task<BuildsiteHaulTask>(owner, at));
                build->has_found_item = chance(20);
                haul = build;
            }
            if (chance(15)) haul->state = TASK_STATE::ASSIGNED;
            if (chance(10)) haul->state = TASK_STATE::COMPLETED;
            haul->next_assignment_attempt_time = waiting_delay_s;
            hauls.push_back(haul->id);
        }
        if (chance(15)) std::erase(manager.taskqueue, root);
    }

    // The plain way: every queued root's next subtask, player by player.
    std::set<task_id> expected_lifts(ITEM_TYPE kind) {
        std::set<task_id> lifted;
        for_each_player([&](Player& player) {
            for (const task_id root : player.task_manager->taskqueue) {
                const Task* next = get_next_subtask(root);
                if (next == nullptr || next->state != TASK_STATE::QUEUED) continue;
                if (next->task_type == TASK_TYPE::BUILDSITEHAULTASK) {
                    const auto& haul = static_cast<const BuildsiteHaulTask&>(*next);
                    if (kind == ITEM_TYPE::LOG && !haul.has_found_item) lifted.insert(next->id);
                } else if (next->task_type == TASK_TYPE::CRAFTHAULTASK) {
                    const auto& haul = static_cast<const CraftHaulTask&>(*next);
                    if (haul.item_type == kind && !haul.has_found_item) lifted.insert(next->id);
                }
            }
        });
        return lifted;
    }

    std::set<task_id> lifted() {
        std::set<task_id> out;
        for (const task_id id : hauls) {
            if (get_task(id)->next_assignment_attempt_time == 0.0) out.insert(id);
        }
        return out;
    }
};

TEST_F(IdleElfWakeTest, LiftsTheSameHaulsAsAWalkOverEveryQueuedRoot) {
    add_worker_player(alice);
    add_worker_player(bob);
    std::size_t lifts = 0;
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 10; ++i) add_tree(chance(50) ? alice : bob);
        for (const ITEM_TYPE kind : {ITEM_TYPE::LOG, ITEM_TYPE::BERRY}) {
            for (const task_id id : hauls) get_task(id)->next_assignment_attempt_time = waiting_delay_s;
            const std::set<task_id> expected = expected_lifts(kind);
            notify_idle_korbu_of_available_item(kind);
            ASSERT_EQ(lifted(), expected) << "round " << round;
            lifts += expected.size();
        }
    }
    EXPECT_GT(lifts, 100u);  // the trees offered hauls of both kinds to lift
}

// Workers of two players stand interleaved in storage order, a busy one among them: each player's
// first idle worker takes its one task, the other stays idle, and nobody takes another's.
TEST_F(IdleElfWakeTest, EveryPlayersIdleWorkersSeekTheirOwnTasksInStorageOrder) {
    add_worker_player(alice);
    add_worker_player(bob);
    Elf& busy = add_elf({1, 1}, alice);
    busy.assigned = true;
    Elf& alice_first = add_elf({1, 2}, alice);
    Elf& bob_first = add_elf({1, 3}, bob);
    Elf& alice_second = add_elf({1, 4}, alice);
    Elf& bob_second = add_elf({1, 5}, bob);
    const task_id alice_task = task_add_root(&manager_of(alice), make_task<GatherTask>(alice, {3, 3}))->id;
    const task_id bob_task = task_add_root(&manager_of(bob), make_task<GatherTask>(bob, {3, 4}))->id;
    notify_idle_elves_of_every_player();
    EXPECT_EQ(busy.taskid, task_id{});
    EXPECT_EQ(alice_first.taskid, alice_task);
    EXPECT_EQ(bob_first.taskid, bob_task);
    EXPECT_EQ(alice_second.taskid, task_id{});
    EXPECT_EQ(bob_second.taskid, task_id{});
}

// A player's workers are listed once and the list kept while no worker is stored or let go: a worker
// stored after a wake-up is woken by the next one.
TEST_F(IdleElfWakeTest, AWorkerStoredSinceTheLastWakeUpIsWoken) {
    Player& player = add_worker_player(alice);
    Elf& busy = add_elf({1, 1}, alice);
    busy.assigned = true;
    const task_id first = task_add_root(&manager_of(alice), make_task<GatherTask>(alice, {3, 3}))->id;
    notify_idle_elf_of_new_task(&player);
    EXPECT_EQ(busy.taskid, task_id{});
    Elf& newcomer = add_elf({1, 3}, alice);
    notify_idle_elf_of_new_task(&player);
    EXPECT_EQ(newcomer.taskid, first);
}

}  // namespace
