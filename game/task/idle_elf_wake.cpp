#include "game/task/idle_elf_wake.h"

#include "game/entity/elf.h"
#include "game/entity/entity_storage.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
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
        bool woken = false;
        // A copy: nothing here changes the queue, but the lookups must not see it move.
        const std::vector<task_id> roots = player.task_manager->taskqueue;
        for (const task_id root : roots) {
            Task* subtask = get_next_subtask(root);
            if (subtask && lift_waiting_haul(*subtask, kind)) woken = true;
        }
        if (woken) notify_idle_elf_of_new_task(&player);
    });
}
