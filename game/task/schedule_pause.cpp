#include "game/task/schedule_pause.h"

#include <algorithm>

#include "engine/assert.h"
#include "game/block/block_lookups.h"
#include "game/entity/elf.h"
#include "game/production/workshop.h"
#include "game/simulation/committed_change_journal.h"
#include "game/simulation/entity_storage_port.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/task/buildsite_haul_task.h"
#include "game/task/craft_haul_task.h"
#include "game/task/craft_task.h"
#include "game/task/stockpile_haul_task.h"
#include "game/task/task.h"
#include "game/task/task_assignment.h"
#include "game/task/task_cancellation.h"
#include "game/task/task_manager.h"

namespace {

HAUL_STATE haul_state_of(const Task& task) {
    switch (task.task_type) {
        case TASK_TYPE::STOCKPILEHAULTASK:
            return static_cast<const StockpileHaulTask&>(task).haul_state;
        case TASK_TYPE::BUILDSITEHAULTASK:
            return static_cast<const BuildsiteHaulTask&>(task).haul_state;
        case TASK_TYPE::CRAFTHAULTASK:
            return static_cast<const CraftHaulTask&>(task).haul_state;
        default:
            return HAUL_STATE::START;
    }
}

}  // namespace

bool task_can_pause_for_schedule_transition(const Task* task) {
    if (!task) return true;
    switch (task->task_type) {
        case TASK_TYPE::CRAFTTASK: {
            const auto& craft = static_cast<const CraftTask&>(*task);
            const Workshop* workshop = get_workshop_from_chunk(task->location, craft.workshopid);
            return !(workshop && workshop->workshopstate == WORKSHOP_STATE::CRAFTING);
        }
        case TASK_TYPE::EXCHANGEDEPOSITTASK:
        case TASK_TYPE::EXCHANGEWITHDRAWTASK:
            return false;
        case TASK_TYPE::STOCKPILEHAULTASK:
        case TASK_TYPE::BUILDSITEHAULTASK:
        case TASK_TYPE::CRAFTHAULTASK:
            return haul_state_of(*task) != HAUL_STATE::HAULING;
        default:
            return true;
    }
}

bool task_pause_for_schedule_transition(Task* task, entity_id elf_id) {
    if (!task || !task_can_pause_for_schedule_transition(task)) return false;
    if (Elf* elf = get_elf(elf_id)) {
        elf->behaviour.reset();
        elf->path.clear();
    }
    // A stockpile haul forgets its stack when it lets go of it, and a haul without a stack has
    // nothing left to do: it ends, freeing its reserved slot, instead of waiting in the queue.
    if (task->task_type == TASK_TYPE::STOCKPILEHAULTASK) {
        task_cancel(task, "timetable activity changed", elf_id);
        return true;
    }
    task_cancel_payload(task);
    task->walk_failed = false;
    task->state = TASK_STATE::QUEUED;
    task->assigned_elf_id = entity_id{};
    task->next_assignment_attempt_time = 0.0;
    if (task->parent_id.value == 0) {
        Player* owner = get_player(task->owner_id);
        if (owner && owner->task_manager) {
            std::vector<task_id>& queue = owner->task_manager->taskqueue;
            if (std::find(queue.begin(), queue.end(), task->id) == queue.end()) queue.push_back(task->id);
        }
    }
    note_task_offer_change(task);
    ASSERT(record_task_committed_change(task, CommittedWorldOperation::UPDATE, elf_id),
           "schedule transition task pause publication failed task=% elf=%", task->id.value, elf_id.value);
    task_clear_elf_assignment(task, elf_id, false, true);
    return true;
}
