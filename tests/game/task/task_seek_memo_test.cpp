// The seek memo: an idle elf worker skips a scan that would find nothing again, and still takes a
// task the moment any change makes it takeable; a colony stepped with the memo makes the same
// assignments, back-offs and delays as one that scans at every seek; and elf workers without a
// route never push out another elf's running back-off.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>
#include <string>

#include "game/simulation/players_table.h"
#include "game/simulation/task_storage_port.h"
#include "game/simulation/timetable_reconciliation.h"
#include "game/task/idle_elf_wake.h"
#include "game/task/task_assignment.h"
#include "game/task/task_completion.h"
#include "game/task/task_manager.h"
#include "game/task/task_seeking.h"
#include "game/world/chunk.h"
#include "game/world/simulation_time.h"
#include "game/world/tile_geometry.h"
#include "support/log_capture.h"
#include "support/task_world.h"

namespace {

constexpr player_id alice{1};
constexpr player_id bob{2};
// Chunk (3, 0) is loaded apart from chunk (0, 0), where the elf workers stand: no route joins them
// until chunks (1, 0) and (2, 0) are loaded.
constexpr world_tile cut_off{3 * chunk_side_tiles + 2, 2};

struct TaskSeekMemoTest : TaskWorldFixture {
    void SetUp() override {
        TaskWorldFixture::SetUp();
        add_worker_player(alice);
        add_worker_player(bob);
        group_of({0, 0});
        group_of(chunk_key_of_tile(cut_off));
    }
    GatherTask* gather_at(world_tile tile) {
        return task_add_root(&manager_of(alice), make_task<GatherTask>(alice, tile));
    }
    // A craft tree whose one haul waits for a log.
    CraftHaulTask* craft_needing_log(world_tile tile) {
        CraftTask* root = task_add_root(&manager_of(alice), make_task<CraftTask>(alice, tile));
        CraftHaulTask* haul = task_add_child(&manager_of(alice), root->id, make_task<CraftHaulTask>(alice, tile));
        haul->item_type = ITEM_TYPE::LOG;
        return haul;
    }
    // A task out of the elf's reach whose eight back-off slots other elf workers hold for 10 s, so
    // that the elf keeps no back-off of its own and a way opening is all it waits for.
    task_id crowded_cut_off_task() {
        GatherTask* task = gather_at(cut_off);
        for (u64 other = 900; other < 908; ++other)
            task_set_assignment_retry(task, entity_id{other}, simulation_seconds(), 10.0);
        return task->id;
    }
    void open_way() {
        group_of({1, 0});
        group_of({2, 0});
    }
    // Steps a colony with and without memos and compares what seeking decided, frame by frame.
    void compare_with_scanning_colony(u32 walk_fails);
};

// How often the elf has logged a scan that found nothing.
std::size_t fruitless_scans(const LogCapture& log, const Elf& elf) {
    const std::string mark = "elf=" + std::to_string(elf.id.value) + " no suitable task";
    std::size_t count = 0;
    for (const std::string& line : log.lines()) count += line.find(mark) != std::string::npos ? 1 : 0;
    return count;
}

struct Wake {
    const char* name;
    // Leaves the elf nothing to take; names the task it is to take after the change, if that exists.
    std::function<task_id(TaskSeekMemoTest&, Elf&)> arrange;
    // Makes a task takeable, given what `arrange` returned; returns the task made, if any.
    std::function<task_id(TaskSeekMemoTest&, Elf&, task_id)> change;
};

const Wake wakes[] = {
    {"a new root is queued", [](TaskSeekMemoTest&, Elf&) { return task_id{}; },
     [](TaskSeekMemoTest& t, Elf&, task_id) {
         return t.gather_at({2, 2})->id;
     }},
    // More changes than the storage lists come after the one that matters: the seek must not rely on
    // the list and miss it.
    {"a new root is queued before many other changes", [](TaskSeekMemoTest&, Elf&) { return task_id{}; },
     [](TaskSeekMemoTest& t, Elf&, task_id) {
         const task_id made = t.gather_at({2, 2})->id;
         GatherTask* other = t.gather_at({3, 3});
         other->next_assignment_attempt_time = simulation_seconds() + 60.0;
         for (std::size_t i = 0; i < 2 * task_offer_change_limit; ++i) note_task_offer_change(other);
         return made;
     }},
    {"a delay ends",
     [](TaskSeekMemoTest& t, Elf&) {
         GatherTask* task = t.gather_at({2, 2});
         task->next_assignment_attempt_time = simulation_seconds() + 5.0;
         return task->id;
     },
     [](TaskSeekMemoTest&, Elf&, task_id) {
         advance_simulation_seconds(5.0);
         return task_id{};
     }},
    {"its own back-off ends",
     [](TaskSeekMemoTest& t, Elf& elf) {
         GatherTask* task = t.gather_at({2, 2});
         task_set_assignment_retry(task, elf.id, simulation_seconds(), 3.0);
         return task->id;
     },
     [](TaskSeekMemoTest&, Elf&, task_id) {
         advance_simulation_seconds(3.0);
         return task_id{};
     }},
    {"the goods appear",
     [](TaskSeekMemoTest& t, Elf&) {
         return t.craft_needing_log({5, 5})->id;
     },
     [](TaskSeekMemoTest& t, Elf&, task_id) {
         t.spawn_stack({6, 6}, ITEM_TYPE::LOG, 1);
         notify_idle_korbu_of_available_item(ITEM_TYPE::LOG);
         return task_id{};
     }},
    {"a way opens", [](TaskSeekMemoTest& t, Elf&) { return t.crowded_cut_off_task(); },
     [](TaskSeekMemoTest& t, Elf&, task_id) {
         t.open_way();
         return task_id{};
     }},
    {"the elf moves", [](TaskSeekMemoTest& t, Elf&) { return t.crowded_cut_off_task(); },
     [](TaskSeekMemoTest&, Elf& elf, task_id) {
         elf.p = tile_to_world_center({cut_off.x + 1, cut_off.y});
         return task_id{};
     }},
    // Bob's elf worker does alice's work here, so that when it is freed it seeks bob's empty queue.
    {"the child holding back its tree finishes",
     [](TaskSeekMemoTest& t, Elf&) {
         CraftHaulTask* haul = t.craft_needing_log({5, 5});
         EXPECT_TRUE(task_assign(haul, &t.add_elf({1, 2}, bob)));
         return haul->parent_id;
     },
     [](TaskSeekMemoTest&, Elf&, task_id root) {
         Task* haul = get_task(get_task(root)->children.front());
         task_complete(haul, haul->assigned_elf_id);
         return task_id{};
     }},
    {"a task comes back to the queue",
     [](TaskSeekMemoTest& t, Elf&) {
         GatherTask* task = t.gather_at({2, 2});
         EXPECT_TRUE(task_assign(task, &t.add_elf({1, 2}, bob)));
         return task->id;
     },
     [](TaskSeekMemoTest&, Elf&, task_id id) {
         Task* task = get_task(id);
         EXPECT_TRUE(task_requeue_for_retry(task, task->assigned_elf_id));
         return task_id{};
     }},
};

TEST_F(TaskSeekMemoTest, AnIdleWorkerSkipsTheSameScanAndTakesATaskTheMomentItBecomesTakeable) {
    for (const Wake& wake : wakes) {
        SCOPED_TRACE(wake.name);
        TearDown();
        SetUp();
        Elf& elf = add_elf({1, 1}, alice);
        task_id expected = wake.arrange(*this, elf);
        LogCapture log;
        elf_seek_task(&elf);
        elf_seek_task(&elf);
        EXPECT_EQ(elf.taskid, task_id{});
        EXPECT_EQ(fruitless_scans(log, elf), 1u);  // the second seek read only the memo
        const task_id made = wake.change(*this, elf, expected);
        if (made.value != 0) expected = made;
        elf_seek_task(&elf);
        EXPECT_EQ(elf.taskid, expected);
    }
}

// A failed run's 10 s back-off outlives a crowd of elf workers that have no route to the task, and
// those left without a slot take one as soon as the first frees.
TEST_F(TaskSeekMemoTest, ElfWorkersWithoutARouteNeverPushOutARunningBackOff) {
    GatherTask* task = gather_at(cut_off);
    const entity_id failed{900};
    task_set_assignment_retry(task, failed, simulation_seconds(), task_failed_run_retry_s);
    advance_simulation_seconds(9.5);  // its back-off now ends before any the crowd writes
    std::vector<Elf*> crowd;
    for (s64 x = 1; x <= 10; ++x) crowd.push_back(&add_elf({x, 1}, alice));
    for (Elf* elf : crowd) elf_seek_task(elf);
    const f64 now = simulation_seconds();
    EXPECT_TRUE(task_elf_retry_pending(task, failed, now));
    s64 backed_off = 0;
    for (Elf* elf : crowd) backed_off += task_elf_retry_pending(task, elf->id, now) ? 1 : 0;
    EXPECT_EQ(backed_off, 7);
    advance_simulation_seconds(0.5);  // the failed run's slot frees
    for (Elf* elf : crowd) elf_seek_task(elf);
    EXPECT_TRUE(task_elf_retry_pending(task, crowd[7]->id, simulation_seconds()));
}

// One step of a small colony, with the same choices in both runs: the idle elf workers seek through
// the timetable; each worker at work finishes, fails its walk or goes on; now and then a root is
// queued and the owner's workers woken, logs appear and the hauls are woken, a way opens elsewhere,
// or the way to the cut-off chunk opens. Before every call that may seek, the scanning run forgets every memo.
struct Colony {
    Colony(TaskSeekMemoTest& fixture, bool scan, u32 failing) : t(fixture), scan_always(scan), walk_fails(failing) {}

    TaskSeekMemoTest& t;
    bool scan_always;
    u32 walk_fails;  // percent of the steps at work that end in a failed walk
    std::mt19937 random{7};
    std::vector<Elf*> elves;
    std::vector<task_id> tasks;  // in creation order
    f64 start = simulation_seconds();

    void forget() {
        if (!scan_always) return;
        for (Elf* elf : elves) elf->seek_memo = TaskSeekMemo{};
    }
    bool chance(u32 percent) { return random() % 100 < percent; }
    world_tile somewhere() {
        const s64 x = static_cast<s64>(random() % 60);
        return x < 50 ? world_tile{x, 3 + static_cast<s64>(random() % 20)} : world_tile{cut_off.x + x - 50, 4};
    }
    void add_root() {
        if (chance(70)) {
            tasks.push_back(t.gather_at(somewhere())->id);
        } else {
            CraftHaulTask* haul = t.craft_needing_log(somewhere());
            tasks.push_back(haul->parent_id);
            tasks.push_back(haul->id);
        }
    }
    void work(Elf& elf) {
        Task* task = get_task(elf.taskid);
        if (task == nullptr || chance(50)) return;
        forget();
        if (!chance(walk_fails)) {
            task_complete(task, elf.id);
        } else {
            task->walk_failed = true;
            finish_failed_task(task, elf.id, "walk failed");
        }
    }
    void step(s64 frame) {
        forget();
        reconcile_player_timetable(get_player(alice), 0.0);
        for (Elf* elf : elves) work(*elf);
        if (chance(30)) {
            add_root();
            forget();
            notify_idle_elf_of_new_task(get_player(alice));
        }
        if (chance(10)) {
            t.spawn_stack({static_cast<s64>(random() % 30), 28}, ITEM_TYPE::LOG, 1);
            forget();
            notify_idle_korbu_of_available_item(ITEM_TYPE::LOG);
        }
        if (chance(20)) note_chunk_traversal_opened(*get_chunk(chunk_key_of_tile(cut_off)));  // a way opened elsewhere
        if (frame == 60) t.open_way();
        advance_simulation_seconds(0.5);
    }
    // What seeking decides, by creation order and relative to the start of the run.
    std::string state() const {
        std::ostringstream out;
        const auto elf_index = [&](entity_id id) {
            for (std::size_t i = 0; i < elves.size(); ++i)
                if (elves[i]->id == id) return static_cast<s64>(i);
            return id.value == 0 ? s64{-1} : s64{-2};
        };
        const auto task_index = [&](task_id id) { return std::ranges::find(tasks, id) - tasks.begin(); };
        const auto since_start = [&](f64 at) { return at == 0.0 ? 0.0 : at - start; };
        for (const Elf* elf : elves) out << task_index(elf->taskid) << ' ';
        out << "| queue";
        for (task_id id : get_player(alice)->task_manager->taskqueue) out << ' ' << task_index(id);
        for (task_id id : tasks) {
            const Task* task = get_task(id);
            if (task == nullptr) continue;
            out << " | " << task_index(id) << ':' << static_cast<int>(task->state) << ' '
                << since_start(task->next_assignment_attempt_time);
            for (const TaskAssignmentRetry& slot : task->assignment_retries)
                out << ' ' << elf_index(slot.elf_id) << '@' << since_start(slot.retry_at);
        }
        return out.str();
    }
};

// Once with most work done, once with most walks failing where the workers stand, as walled-in
// workers' do: each then seeks again from the same tile a moment after it took a task; and once with
// every walk failing, so that each worker goes through the whole queue as its back-offs end.
TEST_F(TaskSeekMemoTest, AColonyTakesTheSameTasksInTheSameOrderAsOneThatScansAtEverySeek) {
    for (const u32 walk_fails : {25u, 80u, 100u}) {
        SCOPED_TRACE(walk_fails);
        compare_with_scanning_colony(walk_fails);
    }
}

void TaskSeekMemoTest::compare_with_scanning_colony(u32 walk_fails) {
    std::vector<std::string> runs[2];
    s64 assigned = 0;
    for (int run = 0; run < 2; ++run) {
        TearDown();
        SetUp();
        Colony colony(*this, run == 1, walk_fails);
        for (s64 x = 1; x <= 12; ++x) colony.elves.push_back(&add_elf({x, 1}, alice));
        for (int i = 0; i < 30; ++i) colony.add_root();
        for (s64 frame = 0; frame < 160; ++frame) {
            colony.step(frame);
            runs[run].push_back(colony.state());
            if (run == 0) {
                for (const Elf* elf : colony.elves) assigned += elf->taskid.value != 0 ? 1 : 0;
            }
        }
    }
    EXPECT_GT(assigned, 160);  // the colony did work
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (std::size_t frame = 0; frame < runs[0].size(); ++frame) {
        ASSERT_EQ(runs[0][frame], runs[1][frame]) << "frame " << frame;
    }
}

}  // namespace
