#include "game/task/build_site_repair.h"

#include <vector>

#include "engine/assert.h"
#include "engine/log.h"
#include "game/block/block.h"
#include "game/block/block_model.h"
#include "game/block/block_storage.h"
#include "game/block/block_update.h"
#include "game/block/wheat.h"
#include "game/production/workshop.h"
#include "game/simulation/area_harvest_commands.h"
#include "game/simulation/committed_change_journal.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/simulation/task_storage_port.h"
#include "game/task/active_task_lookups.h"
#include "game/task/idle_elf_wake.h"
#include "game/task/sow_task.h"
#include "game/task/task_assignment.h"
#include "game/task/task_cancellation.h"
#include "game/task/task_completion.h"
#include "game/task/task_kinds.h"
#include "game/task/task_manager.h"
#include "game/world/chunk.h"
#include "game/world/tilemap.h"

namespace {

bool is_matching_haul(const Task* task, const BuildTask& build) {
    if (task == nullptr || task->task_type != TASK_TYPE::BUILDSITEHAULTASK || !task_is_active(task)) return false;
    const auto& haul = static_cast<const BuildsiteHaulTask&>(*task);
    return haul.blockid == build.blockid && haul.location == build.location;
}

// Stored hauls that name the build task as parent but are missing from its children.
std::vector<BuildsiteHaulTask*> orphan_hauls(TaskManager& manager, const BuildTask& build) {
    std::vector<BuildsiteHaulTask*> orphans;
    for (Task* task : tasks_with_target(*manager.tasks, TASK_TYPE::BUILDSITEHAULTASK, build.blockid.value)) {
        if (!is_matching_haul(task, build) || task->parent_id != build.id) continue;
        if (task_has_child(&build, task->id)) continue;
        orphans.push_back(static_cast<BuildsiteHaulTask*>(task));
    }
    return orphans;
}

// A finished build leaves its block in its working state: a workshop ready for crafts, sown wheat
// growing.
void finish_stale_build(Block& block) {
    block.build_progress = 1.0f;
    block.state = static_cast<BLOCK_STATE>(to_underlying(block.state) & ~to_underlying(BLOCK_STATE::BUILDING));
    if (block.block_type == BLOCK_TYPE::WORKSHOP) static_cast<Workshop&>(block).workshopstate = WORKSHOP_STATE::IDLE;
    if (block.block_type == BLOCK_TYPE::WHEAT) {
        static_cast<Wheat&>(block).wheatstate = WHEAT_STATE::GROWING;
        schedule_block_update(block);
    }
    (void)record_block_committed_change(&block, CommittedWorldOperation::UPDATE);
    log_info(TASKS, "task.repair_build completed stale BUILDING block=% type=% owner=% location=%", block.id.value,
             block.block_type, block.owner_id.value, block.pos);
}

// Unsown wheat is finished by sowing, not by building: a build would clear BUILDING without ever
// starting its growth.
bool repair_unsown_wheat(Player& owner, Block& wheat) {
    if (find_active_sow_task_for_wheat(wheat.id) != nullptr) return false;
    SowTask* sow = create_authoritative_sow_task(&owner, wheat.pos, wheat.id);
    if (sow == nullptr) {
        log_warning(TASKS, "task.repair_build failed to create SowTask block=% owner=% location=%", wheat.id.value,
                    wheat.owner_id.value, wheat.pos);
        return false;
    }
    log_info(TASKS, "task.repair_build created SowTask id=% block=% owner=% location=%", sow->id.value, wheat.id.value,
             wheat.owner_id.value, wheat.pos);
    notify_idle_elf_of_new_task(&owner);
    ASSERT(record_task_tree_committed_change(sow->id, CommittedWorldOperation::CREATE, 1),
           "task repair publication failed root=% block=%", sow->id.value, wheat.id.value);
    return true;
}

// Makes the block's build task when it has none; true when one was made.
bool ensure_build_task(Player& owner, Block& block, bool needs, BuildTask*& build) {
    build = find_active_build_task_for_block(owner.task_manager.get(), &block);
    if (build != nullptr) return false;
    build = add_build_task(owner.task_manager.get(), block.pos, block.id, block.owner_id, needs);
    if (build == nullptr) {
        log_warning(TASKS, "task.repair_build failed to create BuildTask block=% owner=% location=%", block.id.value,
                    block.owner_id.value, block.pos);
        return false;
    }
    log_info(TASKS, "task.repair_build created BuildTask id=% block=% owner=% location=% needs_materials=%",
             build->id.value, block.id.value, block.owner_id.value, block.pos, needs);
    notify_idle_elf_of_new_task(&owner);
    return true;
}

// A block that still needs materials has its haul; true when one had to be made.
bool ensure_haul(TaskManager& manager, BuildTask& build, const Block& block) {
    if (find_or_relink_active_buildsite_haul_task(&manager, &build) != nullptr) return false;
    BuildsiteHaulTask* haul = add_buildsite_haul_task(&manager, &build);
    if (haul == nullptr) {
        log_warning(TASKS, "task.repair_build failed to create BuildsiteHaulTask parent=% block=% owner=% location=%",
                    build.id.value, block.id.value, block.owner_id.value, block.pos);
        return false;
    }
    log_info(TASKS, "task.repair_build created BuildsiteHaulTask id=% parent=% block=% owner=% location=%",
             haul->id.value, build.id.value, block.id.value, block.owner_id.value, block.pos);
    return true;
}

}  // namespace

bool block_needs_materials(const Block* block) {
    if (block == nullptr) return false;
    for (const NeededMaterial& need : block->needed_materials) {
        if (need.material != ITEM_TYPE::NONE && need.amount > 0) return true;
    }
    return false;
}

s64 repair_build_tasks_for_chunk(Chunk* chunk) {
    if (chunk == nullptr || !chunk->blocks) return 0;
    s64 repaired = 0;
    for_each_stored_block(*chunk->blocks, [&](Block& block) {
        if (block_has_state(block, BLOCK_STATE::DESTROYED)) return;
        if (repair_build_task_for_block(&block)) ++repaired;
    });
    if (repaired > 0) log_info(TASKS, "task.repair_build chunk=% repaired=%", chunk->key, repaired);
    return repaired;
}

bool repair_build_task_for_block(Block* block) {
    if (block == nullptr || block->owner_id.value == 0 || !block_has_state(*block, BLOCK_STATE::BUILDING)) return false;
    Player* owner = get_player(block->owner_id);
    if (owner == nullptr || !owner->task_manager || !owner->task_manager->tasks) {
        log_warning(TASKS, "task.repair_build missing owner/task_manager block=% owner=% location=%", block->id.value,
                    block->owner_id.value, block->pos);
        return false;
    }
    const bool needs = block_needs_materials(block);
    if (block->build_progress >= 1.0f && !needs) {
        finish_stale_build(*block);
        return true;
    }
    if (block->block_type == BLOCK_TYPE::WHEAT && !needs) return repair_unsown_wheat(*owner, *block);

    TaskManager& manager = *owner->task_manager;
    BuildTask* build = nullptr;
    bool changed = ensure_build_task(*owner, *block, needs, build);
    if (build == nullptr) return false;
    if (needs)
        changed = ensure_haul(manager, *build, *block) || changed;
    else
        changed = cancel_redundant_buildsite_haul_tasks(&manager, build) > 0 || changed;
    if (!changed) return false;
    ASSERT(record_task_tree_committed_change(build->id, CommittedWorldOperation::CREATE, 1),
           "task repair publication failed root=% block=%", build->id.value, block->id.value);
    return true;
}

BuildTask* add_build_task(TaskManager* manager, world_tile location, block_id block, player_id owner,
                          bool needs_materials) {
    BuildTask record;
    init_task_header(record, owner, task_id{});
    record.blockid = block;
    record.location = location;
    BuildTask* build = task_add_root(manager, std::move(record));
    if (build == nullptr) return nullptr;
    if (needs_materials) (void)add_buildsite_haul_task(manager, build);
    return build;
}

BuildsiteHaulTask* add_buildsite_haul_task(TaskManager* manager, BuildTask* build) {
    if (build == nullptr) return nullptr;
    BuildsiteHaulTask record;
    init_task_header(record, build->owner_id, build->id);
    record.location = build->location;
    record.blockid = build->blockid;
    return task_add_child(manager, build->id, std::move(record));
}

BuildsiteHaulTask* find_or_relink_active_buildsite_haul_task(TaskManager* manager, BuildTask* build) {
    if (manager == nullptr || !manager->tasks || build == nullptr) return nullptr;
    BuildsiteHaulTask* first = nullptr;
    for (task_id child_id : build->children) {
        Task* child = get_task(child_id);
        if (!is_matching_haul(child, *build)) continue;
        if (first == nullptr) {
            first = static_cast<BuildsiteHaulTask*>(child);
            continue;
        }
        log_warning(TASKS,
                    "task.repair_build duplicate active child BuildsiteHaulTask block=% parent=% first=% duplicate=%",
                    build->blockid.value, build->id.value, first->id.value, child->id.value);
    }
    if (first != nullptr) return first;
    const std::vector<BuildsiteHaulTask*> orphans = orphan_hauls(*manager, *build);
    if (orphans.empty()) return nullptr;
    BuildsiteHaulTask* orphan = orphans.front();
    build->children.push_back(orphan->id);
    note_task_offer_change(build);
    ASSERT(record_task_committed_change(build, CommittedWorldOperation::UPDATE, entity_id{}),
           "task repair parent relink publication failed parent=% child=%", build->id.value, orphan->id.value);
    log_warning(TASKS, "task.repair_build relinked orphan BuildsiteHaulTask child=% parent=% block=%", orphan->id.value,
                build->id.value, build->blockid.value);
    return orphan;
}

s64 cancel_redundant_buildsite_haul_tasks(TaskManager* manager, BuildTask* build) {
    if (manager == nullptr || !manager->tasks || build == nullptr) return 0;
    std::vector<task_id> redundant;
    for (task_id child_id : build->children) {
        if (is_matching_haul(get_task(child_id), *build)) redundant.push_back(child_id);
    }
    for (const BuildsiteHaulTask* orphan : orphan_hauls(*manager, *build)) redundant.push_back(orphan->id);
    s64 cancelled = 0;
    for (task_id id : redundant) {
        Task* haul = get_task(id);
        if (haul == nullptr) continue;
        log_warning(TASKS, "task.repair_build cancelling redundant BuildsiteHaulTask child=% parent=% block=%",
                    id.value, build->id.value, build->blockid.value);
        task_cancel_internal(haul, "build materials already delivered", entity_id{}, true, entity_id{}, false);
        ++cancelled;
    }
    return cancelled;
}

bool repeat_buildsite_haul_if_needed(Task* task, entity_id elf) {
    if (task == nullptr || task->task_type != TASK_TYPE::BUILDSITEHAULTASK) return false;
    const auto& haul = static_cast<const BuildsiteHaulTask&>(*task);
    const Block* block = get_block_from_chunk(haul.location, haul.blockid);
    if (block == nullptr || !block_needs_materials(block)) return false;
    log_info(TASKS, "task.buildsite_haul repeat id=% block=% owner=%", task->id.value, haul.blockid.value,
             task->owner_id.value);
    if (elf.value == 0) elf = task->assigned_elf_id;
    task_finalize_success_payload(task);
    task->state = TASK_STATE::QUEUED;
    task->assigned_elf_id = entity_id{};
    note_task_offer_change(task);
    ASSERT(record_task_committed_change(task, CommittedWorldOperation::UPDATE, elf),
           "requeued buildsite haul publication failed task=%", task->id.value);
    task_clear_elf_assignment(task, elf, true, true);
    return true;
}
