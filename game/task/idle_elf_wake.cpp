#include "game/task/idle_elf_wake.h"

#include <algorithm>
#include <vector>

#include "game/entity/elf.h"
#include "game/entity/entity_storage.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/simulation/task_storage_port.h"
#include "game/task/buildsite_haul_task.h"
#include "game/task/craft_haul_task.h"
#include "game/task/task.h"
#include "game/task/task_manager.h"
#include "game/task/task_seeking.h"
#include "game/world/tilemap.h"

namespace {

// Whether the subtask is a QUEUED haul still looking for goods of this kind; its delay is lifted.
bool lift_waiting_haul(Task& subtask, ITEM_TYPE kind) {
    if (subtask.state != TASK_STATE::QUEUED) return false;
    if (subtask.task_type == TASK_TYPE::BUILDSITEHAULTASK) {
        auto& haul = static_cast<BuildsiteHaulTask&>(subtask);
        if (kind != ITEM_TYPE::LOG || haul.has_found_item) return false;
    } else if (subtask.task_type == TASK_TYPE::CRAFTHAULTASK) {
        auto& haul = static_cast<CraftHaulTask&>(subtask);
        if (haul.item_type != kind || haul.has_found_item) return false;
    } else {
        return false;
    }
    subtask.next_assignment_attempt_time = 0.0;
    note_task_offer_change(&subtask);
    return true;
}

// The storage's QUEUED hauls still looking for goods of this kind.
void waiting_hauls(TaskStorage& storage, ITEM_TYPE kind, std::vector<Task*>& out) {
    if (kind == ITEM_TYPE::LOG) {
        kind_array<BuildsiteHaulTask>(storage).for_each([&](BuildsiteHaulTask& haul, BucketSlot) {
            if (haul.state == TASK_STATE::QUEUED && !haul.has_found_item) out.push_back(&haul);
        });
    }
    kind_array<CraftHaulTask>(storage).for_each([&](CraftHaulTask& haul, BucketSlot) {
        if (haul.state == TASK_STATE::QUEUED && haul.item_type == kind && !haul.has_found_item) out.push_back(&haul);
    });
}

}  // namespace

void notify_idle_elf_of_new_task(Player* player) {
    if (!player) return;
    // Each seek may change the queue the next one sees, and a seek never adds or removes elf
    // workers, so the walk over the storages stays valid.
    for (ChunkGroup* group : tilemap.active_groups) {
        if (!group || !group->entities) continue;
        stored_elves(*group->entities).for_each([player](Elf& elf, BucketSlot) {
            // A dying or destroyed elf worker is never woken.
            const bool alive =
                elf.health >= 1 && (to_underlying(elf.lifecycle_state) & to_underlying(ENTITY_STATE::DESTROYED)) == 0;
            if (alive && elf.owner_id == player->id && !elf.assigned && elf.state == ELF_STATE::IDLE) {
                elf_seek_task(&elf);
            }
        });
    }
}

void notify_idle_korbu_of_available_item(ITEM_TYPE kind) {
    for_each_player([kind](Player& player) {
        if (!player.task_manager) return;
        // A haul is some root's next subtask only in its own tree, so the hauls waiting for the kind
        // are looked at instead of every root of the queue, which grows with all the work queued.
        // They are gathered afresh for each player: the seeks the last one woke may have taken some.
        thread_local std::vector<Task*> waiting;
        waiting.clear();
        for_each_player([&](Player& holder) {
            if (holder.task_manager && holder.task_manager->tasks)
                waiting_hauls(*holder.task_manager->tasks, kind, waiting);
        });
        const std::vector<task_id>& queue = player.task_manager->taskqueue;
        bool woken = false;
        for (Task* haul : waiting) {
            const task_id root = task_offer_root(haul);
            if (std::ranges::find(queue, root) == queue.end() || get_next_subtask(root) != haul) continue;
            if (lift_waiting_haul(*haul, kind)) woken = true;
        }
        if (woken) notify_idle_elf_of_new_task(&player);
    });
}
