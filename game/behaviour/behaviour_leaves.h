// The leaf kinds of the behaviour tree, one procedure each, reached only through `update_node`:
// the movement leaves (walk_node.cpp, attack_node.cpp), the work leaves (work_nodes.cpp,
// craft_nodes.cpp) and the item and need leaves (item_nodes.cpp, need_nodes.cpp). `task` is the
// worker's current task, null when it has none; every leaf then yields FAILURE.
//
// Threads: the thread that steps the worker's chunk group, inside the window, under the world
// mutex of the elf pass (path searches let go of it).
#pragma once

#include "engine/types.h"
#include "game/behaviour/behaviour_node.h"
#include "game/task/task.h"

struct Elf;

// The task as the record of its kind when it is of that kind; null otherwise and for null.
template <class Kind>
Kind* task_of_kind(Task* task, TASK_TYPE kind) {
    return task != nullptr && task->task_type == kind ? static_cast<Kind*>(task) : nullptr;
}

BehaviourReturnType update_walk_node(Elf& elf, WalkNode& node, Task* task, f32 dt);
// The step `update_walk_node` takes when it only steers on along a path whose next tile is still
// open, taken when that is all it would do; false, with the elf as it was, otherwise. It reads
// the tile's ways and writes only the worker and the node (see elf_update.h). Of the task it needs
// only what the node took from it at its last tick: a tree serves one task, whose kind never changes.
bool steer_on_walk(Elf& elf, WalkNode& node, f32 dt);
BehaviourReturnType update_attack_node(Elf& elf, AttackNode& node, Task* task, f32 dt);

BehaviourReturnType update_build_node(Elf& elf, Task* task, f32 dt);
BehaviourReturnType update_sow_node(Elf& elf, Task* task, f32 dt);
BehaviourReturnType update_reap_node(Elf& elf, Task* task);
BehaviourReturnType update_gather_node(Elf& elf, Task* task);
BehaviourReturnType update_woodcut_node(Elf& elf, Task* task);
BehaviourReturnType update_mineore_node(Elf& elf, Task* task);
BehaviourReturnType update_setrecipe_node(Elf& elf, Task* task);
BehaviourReturnType update_craft_node(Elf& elf, Task* task, f32 dt);

BehaviourReturnType update_equiptool_node(Elf& elf, Task* task);
BehaviourReturnType update_itempickup_node(Elf& elf, Task* task);
BehaviourReturnType update_itemdrop_node(Elf& elf, Task* task);
BehaviourReturnType update_eat_node(Elf& elf, Task* task);
BehaviourReturnType update_sleep_node(Elf& elf, Task* task);
