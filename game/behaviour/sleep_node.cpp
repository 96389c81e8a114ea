// The sleep leaf: keeps the worker asleep in the bed its sleep task holds; it never finishes by
// itself (the timetable ends the sleep task, or the claim is lost).
#include "game/behaviour/behaviour_leaves.h"
#include "game/entity/elf.h"
#include "game/entity/elf_sleep.h"
#include "game/task/sleep_task.h"

BehaviourReturnType update_sleep_node(Elf& elf, Task* task) {
    if (task == nullptr || task->task_type != TASK_TYPE::SLEEPTASK) return BehaviourReturnType::FAILURE;
    if (!sleep_task_ensure_bed_claim(static_cast<SleepTask*>(task), &elf)) return BehaviourReturnType::FAILURE;
    elf.state = ELF_STATE::SLEEPING;
    elf.v = {};
    elf.a = {};
    return BehaviourReturnType::RUNNING;
}
