#include "game/task/task_completion.h"

#include "engine/assert.h"
#include "engine/log.h"
#include "game/block/block.h"
#include "game/block/block_lookups.h"
#include "game/block/wheat.h"
#include "game/entity/elf_sleep.h"
#include "game/simulation/committed_change_journal.h"
#include "game/task/build_site_repair.h"
#include "game/task/task_assignment.h"
#include "game/task/task_cancellation.h"
#include "game/task/task_kinds.h"
#include "game/task/task_manager.h"
#include "game/task/task_release.h"
#include "game/world/tilemap.h"

namespace {

template <class Haul>
void forget_delivered(Haul& haul) {
    haul.itemid = item_id{};
    haul.haul_state = HAUL_STATE::START;
}

Block* completed_block(const Task& task, block_id& id) {
    if (task.task_type == TASK_TYPE::BUILDTASK) {
        id = static_cast<const BuildTask&>(task).blockid;
        return get_block_from_chunk(task.location, id);
    }
    id = static_cast<const SowTask&>(task).wheatid;
    return get_wheat_from_chunk(task.location, id);
}

}  // namespace

void task_complete(Task* task, entity_id elf) {
    if (task == nullptr) return;
    if (repeat_buildsite_haul_if_needed(task, elf)) return;
    log_info(TASKS, "task.complete id=% type=% owner=% elf=%", task->id.value, task_type_name(task->task_type),
             task->owner_id.value, elf.value);
    task_checkpoint_completed_block(task);
    task_finalize_success_payload(task);
    const entity_id journal_elf = elf.value != 0 ? elf : task->assigned_elf_id;
    task_unlink_from_parent(task, journal_elf);
    task->state = TASK_STATE::COMPLETED;
    note_task_offer_change(task);  // its parent offers the next child, or itself
    task_clear_elf_assignment(task, elf, true, true);
    ASSERT(record_task_committed_change(task, CommittedWorldOperation::DESTROY, journal_elf),
           "task completion publication failed task=%", task->id.value);
}

void finish_failed_task(Task* task, entity_id elf, std::string_view reason) {
    if (task == nullptr) return;
    if (task->walk_failed && task_requeue_for_retry(task, elf)) return;
    task_cancel(task, reason, elf);
}

void task_finalize_success_payload(Task* task) {
    if (task == nullptr) return;
    task_release_tool_claim(task);
    if (task->task_type == TASK_TYPE::BUILDSITEHAULTASK) {
        auto& haul = static_cast<BuildsiteHaulTask&>(*task);
        task_release_carried_or_reserved_item(haul.itemid, haul.location);
        haul.has_found_item = false;
        forget_delivered(haul);
    } else if (task->task_type == TASK_TYPE::SLEEPTASK) {
        auto& sleep = static_cast<SleepTask&>(*task);
        release_bed_sleep_claim(sleep.bedid, sleep.target_elf_id);
        sleep.bedid = block_id{};
    }
}

void task_checkpoint_completed_block(Task* task) {
    if (task == nullptr) return;
    if (task->task_type != TASK_TYPE::BUILDTASK && task->task_type != TASK_TYPE::SOWTASK) return;
    block_id id{};
    if (Block* block = completed_block(*task, id)) {
        (void)record_block_committed_change(block, CommittedWorldOperation::UPDATE);
        return;
    }
    log_warning(TASKS, "task.block_checkpoint missing block task=% block=% location=%", task->id.value, id.value,
                task->location);
}

void task_mark_delivered_item(Task* task) {
    if (task == nullptr) return;
    switch (task->task_type) {
        case TASK_TYPE::STOCKPILEHAULTASK:
            forget_delivered(static_cast<StockpileHaulTask&>(*task));
            return;
        case TASK_TYPE::CRAFTHAULTASK: {
            auto& haul = static_cast<CraftHaulTask&>(*task);
            haul.has_found_item = false;
            forget_delivered(haul);
            return;
        }
        case TASK_TYPE::EXCHANGEDEPOSITTASK:
            forget_delivered(static_cast<ExchangeDepositTask&>(*task));
            return;
        default:
            ASSERT(false, "task % type % cannot commit a delivered item", task->id.value,
                   task_type_name(task->task_type));
    }
}
