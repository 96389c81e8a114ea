// The attack leaf: chases the hunt task's animal, strikes it once a second in reach, and at the
// kill leaves raw meat for the hunting player.
#include "engine/assert.h"
#include "engine/log.h"
#include "game/behaviour/behaviour_leaves.h"
#include "game/behaviour/hunt_targets.h"
#include "game/behaviour/leaf_production.h"
#include "game/behaviour/steering.h"
#include "game/entity/elf.h"
#include "game/item/raw_meat.h"
#include "game/navigation/interaction_path.h"
#include "game/navigation/tile_path.h"
#include "game/simulation/committed_change_journal.h"
#include "game/simulation/entity_storage_port.h"
#include "game/task/hunt_task.h"
#include "game/task/task_assignment.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"
#include "game/world/world_lock.h"

namespace {

constexpr f32 reach_units = 40.0f;
constexpr f32 strike_period_s = 1.0f;
constexpr s32 damage_per_strike = 25;
constexpr f32 repath_interval_s = 0.5f;

s64 raw_meat_of(const Entity& animal) {
    return animal.entity_type == ENTITY_TYPE::COW ? 3 : 2;
}

// Worker, animal and the animal's tile in one group: only then may the strike change the animal.
bool same_group(const Elf& elf, const Entity& animal, world_tile animal_tile) {
    const auto worker = tilemap.entity_groups.find(elf.id);
    const auto prey = tilemap.entity_groups.find(animal.id);
    const ChunkGroup* group = get_chunk_group(animal_tile);
    if (worker == tilemap.entity_groups.end() || prey == tilemap.entity_groups.end() || group == nullptr) return false;
    return worker->second == prey->second && worker->second == group->id;
}

BehaviourReturnType kill(Entity& animal, world_tile animal_tile, const HuntTask& task) {
    const s64 count = raw_meat_of(animal);
    const ItemSpawnResult spawned = spawn_raw_meat(animal_tile, count, task.owner_id);
    if (!spawned.ok) {
        log_error(ITEMS, "hunt.loot failed target=% type=% count=% error=%", animal.id, animal.entity_type, count,
                  spawned.error);
        return BehaviourReturnType::RUNNING;
    }
    const bool spawn_recorded = record_item_spawn_committed_change(spawned);
    const economic_event_id event = record_leaf_production(ECONOMIC_PRODUCTION_KIND::HUNTING, task.owner_id,
                                                           animal_tile, animal.id.value, ITEM_TYPE::RAWMEAT, count);
    animal.health = 0;
    animal.lifecycle_state =
        static_cast<ENTITY_STATE>(to_underlying(animal.lifecycle_state) | to_underlying(ENTITY_STATE::DESTROYED));
    const bool destroy_recorded = record_entity_committed_change(&animal, CommittedWorldOperation::DESTROY);
    ASSERT(spawn_recorded && event.value != 0 && destroy_recorded,
           "Hunt completion commit publication failed target=% stack=%", animal.id, spawned.id);
    return BehaviourReturnType::SUCCESS;
}

BehaviourReturnType strike(Elf& elf, AttackNode& node, Entity& animal, world_tile animal_tile, const HuntTask& task,
                           f32 dt) {
    elf.a = {};
    elf.v = {};
    node.attack_timer += dt;
    if (node.attack_timer < strike_period_s) return BehaviourReturnType::RUNNING;
    node.attack_timer -= strike_period_s;
    const s32 health = animal.health > damage_per_strike ? animal.health - damage_per_strike : 0;
    if (health > 0) {
        animal.health = health;
        record_entity_committed_change(&animal, CommittedWorldOperation::UPDATE);
        return BehaviourReturnType::RUNNING;
    }
    return kill(animal, animal_tile, task);
}

// A fresh chase path to a tile next to the animal; false (logged) when none is found.
bool search_chase(Elf& elf, AttackNode& node, const HuntTask& task, world_tile animal_tile, bool& no_group) {
    const world_tile start = world_to_tile(elf.p);
    const ChunkGroup* group = get_chunk_group(animal_tile);
    if (group == nullptr) {
        no_group = true;
        return false;
    }
    const chunk_group_id group_id = group->id;
    const task_id held = task.id;
    InteractionPathResult found;
    {
        WorldUnlock unlocked;
        found = find_interaction_path(start, animal_tile, group_id, false);
    }
    // The hunt may have ended while the world mutex was let go; the elf update lets go of it.
    if (elf_active_task(elf, held) == nullptr) return false;
    if (!found.ok) {
        log_warning(TASKS, "hunt path failed: elf=% task=% target=% start=% target_tile=%", elf.id, task.id,
                    task.target, start, animal_tile);
        return false;
    }
    elf.path = std::move(found.path);
    if (!elf.path.empty()) elf.path.pop_back();
    node.hascalculatedpath = true;
    node.last_target_tile = animal_tile;
    node.path_endpoint = found.interaction_tile;
    node.repath_timer = repath_interval_s;
    return true;
}

BehaviourReturnType chase(Elf& elf, AttackNode& node, const HuntTask& task, world_tile animal_tile, f32 dt) {
    node.attack_timer = 0;
    node.repath_timer -= dt;
    if (node.hascalculatedpath) {
        const world_tile next = elf.path.empty() ? node.path_endpoint : elf.path.back();
        if (!is_traversable_for_pathfinding(next)) {
            elf.path.clear();
            node.hascalculatedpath = false;
            node.repath_timer = 0;
        }
    }
    if (!node.hascalculatedpath || !(node.last_target_tile == animal_tile) || node.repath_timer <= 0) {
        bool no_group = false;
        if (!search_chase(elf, node, task, animal_tile, no_group)) return BehaviourReturnType::FAILURE;
    }
    const world_pos destination = tile_to_world_center(elf.path.empty() ? node.path_endpoint : elf.path.back());
    elf.target_p = destination;
    if (distance(elf.p, destination) < waypoint_radius) {
        if (!elf.path.empty()) elf.path.pop_back();
        elf.a = elf.a / waypoint_acceleration_divisor;
        return BehaviourReturnType::RUNNING;
    }
    if (!(destination == elf.p)) {
        steer_towards(elf, destination, dt);
        record_entity_committed_change(&elf, CommittedWorldOperation::UPDATE);
    }
    return BehaviourReturnType::RUNNING;
}

// What the hunter reads of its animal: the live record when both stand in one group, else the
// copy taken before the start barrier (the animal's own thread is moving it meanwhile). Without a
// copy, as in a step run outside the frame, the live record is read.
struct PreyView {
    Entity* live = nullptr;  // null when read from the copy: nothing may change it then
    world_pos p{};
    bool huntable = false;
};

PreyView view_prey(const Elf& elf, entity_id target) {
    const auto worker = tilemap.entity_groups.find(elf.id);
    const auto prey = tilemap.entity_groups.find(target);
    const bool together =
        worker != tilemap.entity_groups.end() && prey != tilemap.entity_groups.end() && worker->second == prey->second;
    if (!together) {
        if (const HuntTargetCopy* copy = find_hunt_target_copy(target)) return {nullptr, copy->p, copy->huntable};
    }
    Entity* animal = get_entity(target);
    return {animal, animal != nullptr ? animal->p : world_pos{}, entity_is_huntable(animal)};
}

}  // namespace

BehaviourReturnType update_attack_node(Elf& elf, AttackNode& node, Task* task, f32 dt) {
    if (task == nullptr || task->task_type != TASK_TYPE::HUNTTASK) return BehaviourReturnType::FAILURE;
    const HuntTask& hunt = static_cast<const HuntTask&>(*task);
    const PreyView prey = view_prey(elf, hunt.target);
    if (!prey.huntable) return BehaviourReturnType::FAILURE;
    elf.state = ELF_STATE::HUNTING;
    const world_tile animal_tile = world_to_tile(prey.p);
    const f32 d = distance(elf.p, prey.p);
    if (prey.live != nullptr && d <= reach_units && same_group(elf, *prey.live, animal_tile)) {
        return strike(elf, node, *prey.live, animal_tile, hunt, dt);
    }
    return chase(elf, node, hunt, animal_tile, dt);
}
