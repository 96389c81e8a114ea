// The work leaves on blocks that grow or get built: build, sow, reap and gather. Each finds its block by the task's
// location and block id; all progress lives in the block, so a rebuilt tree resumes.
#include "engine/assert.h"
#include "engine/log.h"
#include "game/behaviour/behaviour_leaves.h"
#include "game/behaviour/leaf_production.h"
#include "game/block/block_lookups.h"
#include "game/block/block_update.h"
#include "game/block/bush.h"
#include "game/block/wheat.h"
#include "game/entity/elf.h"
#include "game/item/berry.h"
#include "game/item/item_wheat.h"
#include "game/production/workshop.h"
#include "game/simulation/committed_change_journal.h"
#include "game/task/task_kinds.h"
#include "game/world/tilemap.h"

namespace {

constexpr f32 build_rate_per_s = 0.1f;
constexpr f32 sow_rate_per_s = 0.5f;
constexpr s64 harvest_count = 16;

bool has_block_state(const Block& block, BLOCK_STATE flag) {
    return (to_underlying(block.state) & to_underlying(flag)) != 0;
}
void clear_block_state(Block& block, BLOCK_STATE flag) {
    block.state = static_cast<BLOCK_STATE>(to_underlying(block.state) & ~to_underlying(flag));
}
void set_block_state(Block& block, BLOCK_STATE flag) {
    block.state = static_cast<BLOCK_STATE>(to_underlying(block.state) | to_underlying(flag));
}

}  // namespace

BehaviourReturnType update_build_node(Elf& elf, Task* task, f32 dt) {
    BuildTask* build = task_of_kind<BuildTask>(task, TASK_TYPE::BUILDTASK);
    if (build == nullptr) return BehaviourReturnType::FAILURE;
    Block* block = get_block_from_chunk(build->location, build->blockid);
    if (block == nullptr) return BehaviourReturnType::FAILURE;
    elf.state = ELF_STATE::BUILDING;
    block->build_progress += static_cast<f32>(elf.abilities.building) * build_rate_per_s * dt;
    if (block->build_progress >= 1.0f) {
        // Recorded when the task completes.
        block->build_progress = 1.0f;
        clear_block_state(*block, BLOCK_STATE::BUILDING);
        if (block->block_type == BLOCK_TYPE::WORKSHOP) {
            static_cast<Workshop*>(block)->workshopstate = WORKSHOP_STATE::IDLE;
        }
        return BehaviourReturnType::SUCCESS;
    }
    record_block_committed_change(block, CommittedWorldOperation::UPDATE);
    return BehaviourReturnType::RUNNING;
}

BehaviourReturnType update_sow_node(Elf& elf, Task* task, f32 dt) {
    SowTask* sow = task_of_kind<SowTask>(task, TASK_TYPE::SOWTASK);
    if (sow == nullptr) return BehaviourReturnType::FAILURE;
    Wheat* wheat = get_wheat_from_chunk(sow->location, sow->wheatid);
    if (wheat == nullptr) return BehaviourReturnType::FAILURE;
    elf.state = ELF_STATE::SOWING;
    if (!has_block_state(*wheat, BLOCK_STATE::BUILDING)) return BehaviourReturnType::FAILURE;
    wheat->build_progress += sow_rate_per_s * dt;
    if (wheat->build_progress >= 1.0f) {
        wheat->build_progress = 1.0f;
        clear_block_state(*wheat, BLOCK_STATE::BUILDING);
        wheat->wheatstate = WHEAT_STATE::GROWING;
        // Only listed blocks grow; the growth steps journal the field from here on.
        schedule_block_update(*wheat);
        return BehaviourReturnType::SUCCESS;
    }
    record_block_committed_change(wheat, CommittedWorldOperation::UPDATE);
    return BehaviourReturnType::RUNNING;
}

BehaviourReturnType update_reap_node(Elf& elf, Task* task) {
    ReapTask* reap = task_of_kind<ReapTask>(task, TASK_TYPE::REAPTASK);
    if (reap == nullptr) return BehaviourReturnType::FAILURE;
    Wheat* wheat = get_wheat_from_chunk(reap->location, reap->wheatid);
    if (wheat == nullptr) return BehaviourReturnType::FAILURE;
    elf.state = ELF_STATE::REAPING;
    if (has_block_state(*wheat, BLOCK_STATE::BUILDING) || wheat->wheatstate != WHEAT_STATE::GROWN) {
        return BehaviourReturnType::FAILURE;
    }
    const ItemSpawnResult spawned = spawn_itemwheat(reap->location, harvest_count, reap->owner_id);
    if (!spawned.ok) return BehaviourReturnType::FAILURE;
    const bool spawn_recorded = record_item_spawn_committed_change(spawned);
    const economic_event_id event =
        record_leaf_production(ECONOMIC_PRODUCTION_KIND::HARVEST, reap->owner_id, reap->location, wheat->id.value,
                               ITEM_TYPE::ITEMWHEAT, harvest_count);
    set_block_state(*wheat, BLOCK_STATE::DESTROYED);
    const bool block_recorded = record_block_committed_change(wheat, CommittedWorldOperation::DESTROY);
    ASSERT(spawn_recorded && event.value != 0 && block_recorded,
           "Wheat harvest commit publication failed wheat=% stack=%", wheat->id, spawned.id);
    return BehaviourReturnType::SUCCESS;
}

BehaviourReturnType update_gather_node(Elf& elf, Task* task) {
    GatherTask* gather = task_of_kind<GatherTask>(task, TASK_TYPE::GATHERTASK);
    if (gather == nullptr) return BehaviourReturnType::FAILURE;
    Bush* bush = get_bush_from_chunk(gather->location, gather->bushid);
    if (bush == nullptr) return BehaviourReturnType::FAILURE;
    elf.state = ELF_STATE::GATHERING;
    if (bush->bushstate != BUSH_STATE::GROWN) return BehaviourReturnType::FAILURE;
    bush->bushstate = BUSH_STATE::IDLE;
    const ItemSpawnResult spawned = spawn_berry(bush->pos, harvest_count, gather->owner_id);
    if (!spawned.ok) {
        bush->bushstate = BUSH_STATE::GROWN;
        return BehaviourReturnType::FAILURE;
    }
    const bool spawn_recorded = record_item_spawn_committed_change(spawned);
    const economic_event_id event =
        record_leaf_production(ECONOMIC_PRODUCTION_KIND::GATHER, gather->owner_id, gather->location, bush->id.value,
                               ITEM_TYPE::BERRY, harvest_count);
    const bool block_recorded = record_block_committed_change(bush, CommittedWorldOperation::UPDATE);
    ASSERT(spawn_recorded && event.value != 0 && block_recorded,
           "Berry harvest commit publication failed bush=% stack=%", bush->id, spawned.id);
    schedule_block_update(*bush);  // an IDLE bush grows again only once listed
    return BehaviourReturnType::SUCCESS;
}
