// A behaviour world for one test: the task world with one working player (id 1) whose elf workers
// run task trees, helpers that give a worker a task as assignment and start would, and tick a node
// or a whole tree at the fixed step until it resolves.
#pragma once

#include "game/behaviour/behaviour_node.h"
#include "game/behaviour/behaviour_tree.h"
#include "game/task/task_manager.h"
#include "game/task/task_storage.h"
#include "support/task_world.h"

struct BehaviourWorldFixture : TaskWorldFixture {
    static constexpr player_id owner{1};
    static constexpr f32 step = 1.0f / 240.0f;

    void SetUp() override;

    // The stored task, the worker's current task, RUNNING.
    template <class K>
    K& give_task(Elf& elf, K record) {
        record.assigned_elf_id = elf.id;
        record.state = TASK_STATE::RUNNING;
        const task_id id = record.id;
        TaskStorage& storage = *manager_of(owner).tasks;
        task_storage_add(storage, std::move(record));
        elf.taskid = id;
        elf.assigned = true;
        return static_cast<K&>(*find_task_in_storage_by_id(storage, id));
    }

    struct Run {
        BehaviourReturnType result = BehaviourReturnType::RUNNING;
        s64 ticks = 0;
    };
    // Ticks the node until it yields something other than RUNNING, at most `limit` times.
    static Run run(Elf& elf, BehaviourNode* node, s64 limit);
    static Run run(Elf& elf, const BehaviourTree& tree, s64 limit) { return run(elf, tree.get(), limit); }
};
