// The walk leaf: brings the worker to the place of its task (a claimed tool, a haul stack, a haul
// destination, the task's location), steering along a path of tiles held in Elf::path.
#include <optional>

#include "engine/log.h"
#include "game/behaviour/behaviour_leaves.h"
#include "game/behaviour/behaviour_trees.h"
#include "game/behaviour/steering.h"
#include "game/entity/elf.h"
#include "game/item/item_pool.h"
#include "game/item/item_slot_storage.h"
#include "game/navigation/chunk_route.h"
#include "game/navigation/interaction_path.h"
#include "game/simulation/committed_change_journal.h"
#include "game/task/task_assignment.h"
#include "game/task/task_kinds.h"
#include "game/world/chunk.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"
#include "game/world/world_lock.h"

namespace {

constexpr f32 arrival_tolerance = 0.1f;
constexpr f32 coasting_factor_per_s = 100.0f;

struct HaulFields {
    HAUL_STATE* haul_state = nullptr;
    item_id itemid{};
};

// The haul progress of the four kinds that carry a stack; none for the other kinds.
std::optional<HaulFields> haul_fields(Task& task) {
    switch (task.task_type) {
        case TASK_TYPE::STOCKPILEHAULTASK: {
            auto& haul = static_cast<StockpileHaulTask&>(task);
            return HaulFields{&haul.haul_state, haul.itemid};
        }
        case TASK_TYPE::BUILDSITEHAULTASK: {
            auto& haul = static_cast<BuildsiteHaulTask&>(task);
            return HaulFields{&haul.haul_state, haul.itemid};
        }
        case TASK_TYPE::CRAFTHAULTASK: {
            auto& haul = static_cast<CraftHaulTask&>(task);
            return HaulFields{&haul.haul_state, haul.itemid};
        }
        case TASK_TYPE::EXCHANGEDEPOSITTASK: {
            auto& haul = static_cast<ExchangeDepositTask&>(task);
            return HaulFields{&haul.haul_state, haul.itemid};
        }
        default:
            return std::nullopt;
    }
}

bool walks_as_haul(TASK_TYPE kind) {
    return kind == TASK_TYPE::STOCKPILEHAULTASK || kind == TASK_TYPE::BUILDSITEHAULTASK ||
           kind == TASK_TYPE::CRAFTHAULTASK || kind == TASK_TYPE::EXCHANGEDEPOSITTASK ||
           kind == TASK_TYPE::EXCHANGEWITHDRAWTASK;
}

void advance_haul_state(Elf& elf, Task& task, HAUL_STATE* state, HAUL_STATE next) {
    *state = next;
    record_task_committed_change(&task, CommittedWorldOperation::UPDATE, elf.id);
}

// The walk's target, determined once per walk; a haul advances its state by one at that moment.
std::optional<world_tile> choose_target(Elf& elf, Task& task) {
    if (task.claimed_tool_id.value != 0) return get_item_pos(task.claimed_tool_id);
    if (std::optional<HaulFields> haul = haul_fields(task)) {
        switch (*haul->haul_state) {
            case HAUL_STATE::START: {
                if (get_item(haul->itemid) == nullptr) return std::nullopt;
                std::optional<world_tile> tile = get_item_pos(haul->itemid);
                if (!tile) return std::nullopt;
                advance_haul_state(elf, task, haul->haul_state, HAUL_STATE::GRABBING);
                return tile;
            }
            case HAUL_STATE::GRABBING:
                advance_haul_state(elf, task, haul->haul_state, HAUL_STATE::HAULING);
                return task.location;
            case HAUL_STATE::HAULING:
                return std::nullopt;
        }
        return std::nullopt;
    }
    if (task.task_type == TASK_TYPE::HUNTTASK) return std::nullopt;
    return task.location;
}

// The worker stands still at the goal; flags cleared for a later walk of the same node.
BehaviourReturnType arrive(Elf& elf, WalkNode& node) {
    elf.a = {};
    elf.v = {};
    node.hascalculatedpath = false;
    node.hastargetpos = false;
    return BehaviourReturnType::SUCCESS;
}

// Interaction walks end only once the worker belongs to the target's group.
bool must_wait_for_group(const Elf& elf, const WalkNode& node, const Task& task) {
    return task.task_type != TASK_TYPE::WALKTASK && !walk_interaction_target_is_worker_local(&elf, node.target_tile);
}

struct SearchOutcome {
    bool ok = false;
    bool logged = false;  // a failed search, as opposed to a target outside any group
    Path path;
    world_tile goal{};
};

// What the warning of a failed walk names, read while the world mutex is held.
struct WalkFailure {
    entity_id elf{};
    task_id task{};
    TASK_TYPE type{};
    world_tile start{};
    world_tile target{};
};

// Written before the world mutex is taken back: the line costs more than the rest of a walk step,
// and no other group has to wait for it. The thread's own lines keep their order.
void warn_walk_failed(const WalkFailure& failure) {
    log_warning(TASKS, "walk path failed: elf=% task=% type=% start=% logical_target=%", failure.elf, failure.task,
                failure.type, failure.start, failure.target);
}

SearchOutcome search(const Elf& elf, const WalkNode& node, const Task& task, world_tile start) {
    SearchOutcome outcome;
    const WalkFailure failure{elf.id, task.id, task.task_type, start, node.target_tile};
    if (task.task_type == TASK_TYPE::WALKTASK) {
        WorldUnlock unlocked;
        PathSearchResult found = find_path(start, node.target_tile);
        if (!found.ok) warn_walk_failed(failure);
        outcome = {found.ok, !found.ok, std::move(found.path), node.target_tile};
        return outcome;
    }
    const ChunkGroup* group = get_chunk_group(node.target_tile);
    if (group == nullptr) return outcome;
    const chunk_group_id group_id = group->id;
    WorldUnlock unlocked;
    InteractionPathResult found = find_interaction_path(start, node.target_tile, group_id, true);
    if (!found.ok) warn_walk_failed(failure);
    outcome = {found.ok, !found.ok, std::move(found.path), found.interaction_tile};
    return outcome;
}

// Searches a path from the worker's tile; RUNNING to steer on in the same tick.
BehaviourReturnType plan_path(Elf& elf, WalkNode& node, Task& task) {
    const world_tile start = world_to_tile(elf.p);
    const task_id held = task.id;
    SearchOutcome outcome = search(elf, node, task, start);
    // The search let the world mutex go: a task another group ended meanwhile is not walked for,
    // nor marked (the elf update lets go of it).
    if (elf_active_task(elf, held) == nullptr) return BehaviourReturnType::FAILURE;
    if (!outcome.ok) {
        if (outcome.logged) task.walk_failed = true;
        return BehaviourReturnType::FAILURE;
    }
    elf.target_p = tile_to_world_center(outcome.goal);
    if (start == outcome.goal) {
        elf.path.clear();
        elf.target_p = elf.p;
        node.hascalculatedpath = true;
        if (must_wait_for_group(elf, node, task)) return BehaviourReturnType::RUNNING;
        return arrive(elf, node);
    }
    elf.path = std::move(outcome.path);
    if (!elf.path.empty()) elf.path.pop_back();
    node.hascalculatedpath = true;
    return BehaviourReturnType::RUNNING;
}

// With the path used up: arrive within the tolerance, else coast towards target_p. A coasting
// tick that cannot move the worker any more (far from the origin, where a small step rounds away)
// counts as arrival, or the walk would never end.
BehaviourReturnType settle(Elf& elf, WalkNode& node, const Task& task, f32 dt) {
    bool arrived = distance(elf.p, elf.target_p) < arrival_tolerance;
    if (!arrived) {
        const vec2 v = elf.v * (coasting_factor_per_s * dt);
        const world_pos p = elf.p + v * dt;
        if (!(p == elf.p)) {
            elf.v = v;
            elf.p = p;
            return BehaviourReturnType::RUNNING;
        }
        arrived = true;
    }
    if (must_wait_for_group(elf, node, task)) {
        elf.a = {};
        elf.v = {};
        return BehaviourReturnType::RUNNING;
    }
    elf.target_p = elf.p;
    return arrive(elf, node);
}

}  // namespace

bool steer_on_walk(Elf& elf, WalkNode& node, f32 dt) {
    // `hauls` holds once the node has ticked, which `hastargetpos` says. The state is the one the full
    // step would set, or it would tick the tree again under another handler.
    if (!node.hastargetpos || !node.hascalculatedpath || elf.path.empty()) return false;
    if (elf.state != (node.hauls ? ELF_STATE::HAULING : ELF_STATE::WALKING)) return false;
    // A closed tile leaves the memo saying so, which the full step then finds again.
    if (!tile_traversable_remembered(node.next_tile, elf.path.back())) return false;
    steer_along_path(elf, dt);
    return true;
}

BehaviourReturnType update_walk_node(Elf& elf, WalkNode& node, Task* task, f32 dt) {
    if (task == nullptr) return BehaviourReturnType::FAILURE;
    node.hauls = walks_as_haul(task->task_type);
    elf.state = node.hauls ? ELF_STATE::HAULING : ELF_STATE::WALKING;
    if (!node.hastargetpos) {
        std::optional<world_tile> target = choose_target(elf, *task);
        if (!target) return BehaviourReturnType::FAILURE;
        node.target_tile = *target;
        node.hastargetpos = true;
    }
    if (node.hascalculatedpath) {
        const world_tile next = elf.path.empty() ? world_to_tile(elf.target_p) : elf.path.back();
        if (!tile_traversable_remembered(node.next_tile, next)) {
            elf.path.clear();
            node.hascalculatedpath = false;
        }
    }
    if (!node.hascalculatedpath) {
        const BehaviourReturnType planned = plan_path(elf, node, *task);
        if (planned != BehaviourReturnType::RUNNING || elf.path.empty()) return planned;
    }
    if (!elf.path.empty()) return steer_along_path(elf, dt);
    return settle(elf, node, *task, dt);
}
