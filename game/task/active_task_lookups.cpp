#include "game/task/active_task_lookups.h"

#include "engine/log.h"
#include "game/block/block.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/task/task_kinds.h"
#include "game/task/task_manager.h"

namespace {

Task* first_active_in(const TaskStorage& storage, TASK_TYPE kind, u64 target) {
    for (Task* task : tasks_with_target(storage, kind, target)) {
        if (task_is_active(task)) return task;
    }
    return nullptr;
}

// The first active task of the kind on the target, players in table order.
template <class K>
K* find_active_for_target(TASK_TYPE kind, u64 target) {
    if (target == 0) return nullptr;
    Task* found = nullptr;
    for_each_player([&](Player& player) {
        if (found != nullptr || !player.task_manager || !player.task_manager->tasks) return;
        found = first_active_in(*player.task_manager->tasks, kind, target);
    });
    return static_cast<K*>(found);
}

}  // namespace

WoodCutTask* find_active_woodcut_task_for_tree(block_id tree) {
    return find_active_for_target<WoodCutTask>(TASK_TYPE::WOODCUTTASK, tree.value);
}

MineOreTask* find_active_mine_ore_task_for_ore(block_id ore) {
    return find_active_for_target<MineOreTask>(TASK_TYPE::MINEORETASK, ore.value);
}

HuntTask* find_active_hunt_task_for_target(entity_id target) {
    return find_active_for_target<HuntTask>(TASK_TYPE::HUNTTASK, target.value);
}

GatherTask* find_active_gather_task_for_bush(block_id bush) {
    return find_active_for_target<GatherTask>(TASK_TYPE::GATHERTASK, bush.value);
}

ReapTask* find_active_reap_task_for_wheat(block_id wheat) {
    return find_active_for_target<ReapTask>(TASK_TYPE::REAPTASK, wheat.value);
}

SowTask* find_active_sow_task_for_wheat(block_id wheat) {
    return find_active_for_target<SowTask>(TASK_TYPE::SOWTASK, wheat.value);
}

CraftTask* find_active_craft_task_for_order(player_id player_id, block_id workshop, craftorder_id order) {
    Player* player = get_player(player_id);
    if (player == nullptr || !player->task_manager || !player->task_manager->tasks) return nullptr;
    for (Task* task : tasks_with_target(*player->task_manager->tasks, TASK_TYPE::CRAFTTASK, order.value)) {
        auto* craft = static_cast<CraftTask*>(task);
        if (task_is_active(craft) && craft->workshopid == workshop && craft->craftorderid == order) return craft;
    }
    return nullptr;
}

BuildTask* find_active_build_task_for_block(TaskManager* manager, const Block* block) {
    if (manager == nullptr || !manager->tasks || block == nullptr) return nullptr;
    BuildTask* first = nullptr;
    for (Task* task : tasks_with_target(*manager->tasks, TASK_TYPE::BUILDTASK, block->id.value)) {
        auto* build = static_cast<BuildTask*>(task);
        if (!task_is_active(build) || build->owner_id != block->owner_id || build->location != block->pos) continue;
        if (first == nullptr) {
            first = build;
            continue;
        }
        log_warning(TASKS,
                    "task.repair_build duplicate active BuildTask block=% first=% duplicate=% owner=% location=%",
                    block->id.value, first->id.value, build->id.value, block->owner_id.value, block->pos);
    }
    return first;
}
