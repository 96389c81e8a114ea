#include "game/task/task_assignment.h"

#include <algorithm>

#include "engine/assert.h"
#include "engine/log.h"
#include "game/entity/elf.h"
#include "game/entity/elf_queries.h"
#include "game/item/item_pool.h"
#include "game/item/item_slot_storage.h"
#include "game/item/item_spawn.h"
#include "game/item/item_stack.h"
#include "game/simulation/committed_change_journal.h"
#include "game/simulation/entity_storage_port.h"
#include "game/simulation/task_storage_port.h"
#include "game/task/task_cancellation.h"
#include "game/task/task_kinds.h"
#include "game/task/task_manager.h"
#include "game/task/task_seeking.h"
#include "game/world/simulation_time.h"
#include "game/world/tile_geometry.h"

namespace {

bool meant_for_another_elf(const Task& task, entity_id elf) {
    if (task.task_type == TASK_TYPE::EATTASK) return static_cast<const EatTask&>(task).target_elf_id != elf;
    if (task.task_type == TASK_TYPE::SLEEPTASK) return static_cast<const SleepTask&>(task).target_elf_id != elf;
    return false;
}

bool never_requeued(TASK_TYPE kind) {
    return kind == TASK_TYPE::STOCKPILEHAULTASK || kind == TASK_TYPE::BUILDSITEHAULTASK ||
           kind == TASK_TYPE::CRAFTHAULTASK || kind == TASK_TYPE::EXCHANGEDEPOSITTASK ||
           kind == TASK_TYPE::EXCHANGEWITHDRAWTASK;
}

void leave_root_queue(Task& task) {
    TaskManager* manager = task_manager_for_task(&task);
    if (manager == nullptr) return;
    auto queued = std::ranges::find(manager->taskqueue, task.id);
    if (queued != manager->taskqueue.end()) manager->taskqueue.erase(queued);
}

// The first carried stack, in slot order, that is live and not the equipped tool.
item_id first_cargo(const Elf& elf) {
    for (const ItemSlot& slot : elf.item_slots.slots) {
        const ItemStack* stack = slot_get_stack(&slot);
        if (stack == nullptr || has_item_state(*stack, ITEM_STATE::DESTROYED)) continue;
        if (stack->id == elf.equipped_tool_id) continue;
        return stack->id;
    }
    return item_id{};
}

void drop_cargo(Elf& elf) {
    const world_tile tile = world_to_tile(elf.p);
    while (elf_has_cargo(&elf)) {
        const item_id cargo = first_cargo(elf);
        if (cargo.value == 0 || !drop_entity_item_to_world(cargo, tile)) return;
    }
}

}  // namespace

Task* elf_active_task(const Elf& elf, task_id task) {
    if (task.value == 0 || elf.taskid != task) return nullptr;
    Task* held = get_task(task);
    return task_is_active(held) && held->assigned_elf_id == elf.id ? held : nullptr;
}

bool task_assign(Task* task, Elf* elf) {
    if (task == nullptr || elf == nullptr || task->state != TASK_STATE::QUEUED) return false;
    // A dying elf still has its task cancelled before it is marked destroyed; it must not take
    // another one on the way out.
    if (entity_is_destroyed(*elf) || elf->health < 1) return false;
    if (meant_for_another_elf(*task, elf->id)) return false;
    leave_root_queue(*task);
    task->state = TASK_STATE::ASSIGNED;
    task->assigned_elf_id = elf->id;
    elf->assigned = true;
    elf->taskid = task->id;
    elf->seek_memo = TaskSeekMemo{};  // the seek that took this task leaves its own afterwards
    log_info(TASKS, "task.assign id=% type=% owner=% elf=%", task->id.value, task_type_name(task->task_type),
             task->owner_id.value, elf->id.value);
    const bool task_ok = record_task_committed_change(task, CommittedWorldOperation::UPDATE, elf->id);
    const bool elf_ok = record_entity_committed_change(elf, CommittedWorldOperation::UPDATE);
    ASSERT(task_ok && elf_ok, "task assignment publication failed task=% elf=%", task->id.value, elf->id.value);
    return true;
}

void task_start(Task* task) {
    if (task == nullptr || task->state != TASK_STATE::ASSIGNED) return;
    task->state = TASK_STATE::RUNNING;
    log_info(TASKS, "task.start id=% type=% owner=% elf=%", task->id.value, task_type_name(task->task_type),
             task->owner_id.value, task->assigned_elf_id.value);
    const bool task_ok = record_task_committed_change(task, CommittedWorldOperation::UPDATE, task->assigned_elf_id);
    Elf* elf = get_elf(task->assigned_elf_id);
    const bool elf_ok = elf == nullptr || record_entity_committed_change(elf, CommittedWorldOperation::UPDATE);
    ASSERT(task_ok && elf_ok, "task start publication failed task=% elf=%", task->id.value,
           task->assigned_elf_id.value);
}

void task_clear_elf_assignment(Task* task, entity_id elf_id, bool seek_next, bool publish) {
    if (elf_id.value == 0 && task != nullptr) elf_id = task->assigned_elf_id;
    if (elf_id.value == 0) return;
    Elf* elf = get_elf(elf_id);
    if (elf == nullptr) return;
    drop_cargo(*elf);
    elf->assigned = false;
    elf->taskid = task_id{};
    elf->state = ELF_STATE::IDLE;
    // The memo of the seek that took the task stays: it still holds only while the elf stands where
    // it stood and nothing it passed over changed, which the next seek checks.
    if (seek_next) elf_seek_task(elf);
    if (!publish) return;
    ASSERT(record_entity_committed_change(elf, CommittedWorldOperation::UPDATE),
           "task elf-clear publication failed task=% elf=%", task == nullptr ? 0 : task->id.value, elf_id.value);
}

bool task_requeue_for_retry(Task* task, entity_id elf) {
    if (task == nullptr || never_requeued(task->task_type)) return false;
    if (elf.value == 0) elf = task->assigned_elf_id;
    task_cancel_payload(task);
    task->walk_failed = false;
    task->state = TASK_STATE::QUEUED;
    task->assigned_elf_id = entity_id{};
    task_set_assignment_retry(task, elf, simulation_seconds(), task_failed_run_retry_s);
    if (task->parent_id.value == 0) {
        if (TaskManager* manager = task_manager_for_task(task)) manager->taskqueue.push_back(task->id);
    }
    note_task_offer_change(task);
    ASSERT(record_task_committed_change(task, CommittedWorldOperation::UPDATE, elf),
           "task requeue publication failed task=%", task->id.value);
    task_clear_elf_assignment(task, elf, true, true);
    return true;
}
