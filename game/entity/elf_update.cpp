#include "game/entity/elf_update.h"

#include <cmath>
#include <string_view>

#include "engine/assert.h"
#include "engine/log.h"
#include "game/behaviour/behaviour_leaves.h"
#include "game/behaviour/behaviour_node.h"
#include "game/behaviour/behaviour_trees.h"
#include "game/entity/elf.h"
#include "game/simulation/committed_change_journal.h"
#include "game/simulation/task_storage_port.h"
#include "game/simulation/timetable_reconciliation.h"
#include "game/task/mine_ore_task.h"
#include "game/task/task.h"
#include "game/task/task_assignment.h"
#include "game/task/task_cancellation.h"
#include "game/task/task_completion.h"
#include "game/task/woodcut_task.h"

namespace {

struct StateHandler {
    ELF_STATE state;
    std::string_view failure_reason;
};

// Tried in this order; each re-reads the state, so a node that moves the elf to a later handler
// has its tree ticked again in the same step.
constexpr StateHandler state_handlers[] = {
    {ELF_STATE::WALKING, "walk failed"},        {ELF_STATE::BUILDING, "build failed"},
    {ELF_STATE::CRAFTING, "craft failed"},      {ELF_STATE::SOWING, "sow failed"},
    {ELF_STATE::REAPING, "reap failed"},        {ELF_STATE::GATHERING, "gather failed"},
    {ELF_STATE::WOODCUTTING, "woodcut failed"}, {ELF_STATE::MINING, "mine failed"},
    {ELF_STATE::HUNTING, "hunt failed"},        {ELF_STATE::HAULING, "haul failed"},
    {ELF_STATE::EATING, "eat failed"},          {ELF_STATE::SLEEPING, "sleep failed"},
};

bool is_destroyed(const Elf& elf) {
    return (to_underlying(elf.lifecycle_state) & to_underlying(ENTITY_STATE::DESTROYED)) != 0;
}

ELF_STATE state_for_task(TASK_TYPE kind) {
    switch (kind) {
        case TASK_TYPE::WALKTASK:
            return ELF_STATE::WALKING;
        case TASK_TYPE::BUILDTASK:
            return ELF_STATE::BUILDING;
        case TASK_TYPE::CRAFTTASK:
            return ELF_STATE::CRAFTING;
        case TASK_TYPE::SOWTASK:
            return ELF_STATE::SOWING;
        case TASK_TYPE::GATHERTASK:
            return ELF_STATE::GATHERING;
        case TASK_TYPE::REAPTASK:
            return ELF_STATE::REAPING;
        case TASK_TYPE::WOODCUTTASK:
            return ELF_STATE::WOODCUTTING;
        case TASK_TYPE::MINEORETASK:
            return ELF_STATE::MINING;
        case TASK_TYPE::STOCKPILEHAULTASK:
        case TASK_TYPE::BUILDSITEHAULTASK:
        case TASK_TYPE::CRAFTHAULTASK:
        case TASK_TYPE::EXCHANGEDEPOSITTASK:
        case TASK_TYPE::EXCHANGEWITHDRAWTASK:
            return ELF_STATE::HAULING;
        case TASK_TYPE::HUNTTASK:
            return ELF_STATE::HUNTING;
        case TASK_TYPE::EATTASK:
            return ELF_STATE::EATING;
        case TASK_TYPE::SLEEPTASK:
            return ELF_STATE::SLEEPING;
        default:
            return ELF_STATE::WALKING;
    }
}

void log_pickup(const Elf& elf, const Task& task) {
    if (task.task_type == TASK_TYPE::WOODCUTTASK) {
        const auto& cut = static_cast<const WoodCutTask&>(task);
        log_info(TASKS, "elf id=% picked up WoodCutTask id=% (treeid=%, location=%) -> WOODCUTTING", elf.id.value,
                 task.id.value, cut.treeid.value, task.location);
    } else if (task.task_type == TASK_TYPE::MINEORETASK) {
        const auto& mine = static_cast<const MineOreTask&>(task);
        log_info(TASKS, "elf id=% picked up MineOreTask id=% (oreid=%, location=%) -> MINING", elf.id.value,
                 task.id.value, mine.oreid.value, task.location);
    }
}

// Builds the assigned task's tree and starts the task; false when the elf had to forget a task
// that no longer exists (it has then been journalled).
bool start_assigned_task(Elf& elf) {
    Task* task = get_task(elf.taskid);
    if (!task) {
        log_warning(TASKS, "elf id=% has invalid assigned task id=%; clearing assignment", elf.id.value,
                    elf.taskid.value);
        elf.assigned = false;
        elf.taskid = task_id{};
        ASSERT(record_entity_committed_change(&elf, CommittedWorldOperation::UPDATE),
               "invalid task assignment cleanup publication failed elf=%", elf.id.value);
        return false;
    }
    log_pickup(elf, *task);
    // A kind without a tree (a walk task) gets none; its handler fails it on the next tick.
    elf.behaviour = make_task_behaviour(task->task_type, task->claimed_tool_id.value != 0);
    elf.path.clear();
    elf.state = state_for_task(task->task_type);
    task_start(task);
    return true;
}

void tick_task(Elf& elf, f32 dt) {
    ASSERT(get_task(elf.taskid) != nullptr, "elf id=% runs task id=%, which does not exist", elf.id.value,
           elf.taskid.value);
    for (const StateHandler& handler : state_handlers) {
        if (elf.state != handler.state || elf.taskid.value == 0) continue;
        const task_id held = elf.taskid;
        const BehaviourReturnType result =
            elf.behaviour ? update_node(elf, elf.behaviour.get(), dt) : BehaviourReturnType::FAILURE;
        // A path search in the tree lets go of the world mutex, and meanwhile another group may have
        // cancelled the task (as a sibling of one of its own), which ended it and freed the elf:
        // ending it here as well would hand a craft order back twice or queue a cancelled root again.
        Task* task = elf_active_task(elf, held);
        if (task == nullptr) {
            elf.behaviour.reset();
            elf.path.clear();
            return;
        }
        if (result == BehaviourReturnType::RUNNING) continue;
        // Released before the task subsystem runs: it may seek and hand the elf a new task, whose
        // tree must not be the one freed here.
        elf.behaviour.reset();
        elf.path.clear();
        if (result == BehaviourReturnType::FAILURE) {
            // A failed craft's order goes back to its workshop with the cancellation of the craft
            // tree (task_cancellation.cpp), once; a requeued tree keeps its order.
            finish_failed_task(task, elf.id, handler.failure_reason);
        } else {
            task_complete(task, elf.id);
        }
        // The elf may have sought and been assigned a new task; it starts in the next step.
        if (elf.taskid.value != 0 && elf.assigned && elf.state == ELF_STATE::IDLE) return;
        if (!get_task(elf.taskid)) return;
    }
}

// Whether this step's hunger leaves the elf fed, so that `update_elf_hunger` only lowers it.
bool stays_fed(const Elf& elf, f32 dt) {
    if (!(elf.hunger > 0.0f)) return false;
    const f32 game_seconds = authoritative_game_delta(dt);
    return game_seconds <= 0.0f || std::max(0.0f, elf.hunger - game_seconds * elf_hunger_per_game_second) > 0.0f;
}

}  // namespace

bool update_elf_hunger(Elf& elf, f32 dt) {
    if (is_destroyed(elf)) return false;
    const f32 game_seconds = authoritative_game_delta(dt);
    bool changed = false;
    if (elf.hunger > 0.0f && game_seconds > 0.0f) {
        elf.hunger = std::max(0.0f, elf.hunger - game_seconds * elf_hunger_per_game_second);
        changed = true;
    }
    if (elf.hunger > 0.0f) {
        elf.starvation_accum = 0.0f;
        return changed;
    }
    if (game_seconds <= 0.0f) return changed;
    elf.starvation_accum += game_seconds * elf_starvation_per_game_second;
    if (elf.starvation_accum < 1.0f) return changed;
    const f32 whole = std::trunc(elf.starvation_accum);
    elf.starvation_accum -= whole;
    if (!apply_entity_damage(&elf, static_cast<s32>(whole))) return true;
    log_warning(TASKS, "elf id=% starved to death", elf.id.value);
    // Cancelled while the elf is still found, so that it is freed from its task; with no health
    // left it is dying, and dying elf workers are offered nothing.
    if (elf.taskid.value != 0) task_cancel(get_task(elf.taskid), "elf starved", elf.id);
    elf.taskid = task_id{};
    elf.assigned = false;
    elf.lifecycle_state =
        static_cast<ENTITY_STATE>(to_underlying(elf.lifecycle_state) | to_underlying(ENTITY_STATE::DESTROYED));
    elf.behaviour.reset();
    elf.path.clear();
    ASSERT(record_entity_committed_change(&elf, CommittedWorldOperation::DESTROY),
           "elf starvation death publication failed elf=%", elf.id.value);
    return false;
}

bool update_walking_elf(Elf& elf, f32 dt) {
    if (is_destroyed(elf) || !stays_fed(elf, dt) || elf.taskid.value == 0) return false;
    if (elf.assigned && elf.state == ELF_STATE::IDLE) return false;
    BehaviourNode* leaf = running_leaf(elf.behaviour);
    if (leaf == nullptr || leaf->type != BEHAVIOUR_NODE_TYPE::WALK) return false;
    // The task exists (see Elf), and the walk needs nothing of it that the node has not kept: the
    // look-up by id would be most of the cache lines such a step reads.
    if (!steer_on_walk(elf, static_cast<WalkNode&>(*leaf), dt)) return false;
    update_elf_hunger(elf, dt);
    ASSERT(record_entity_committed_change(&elf, CommittedWorldOperation::UPDATE), "elf update publication failed elf=%",
           elf.id.value);
    return true;
}

void prefetch_walking_elf_record(const Elf& elf) {
    __builtin_prefetch(&elf.p);
    __builtin_prefetch(&elf.target_p);
    __builtin_prefetch(&elf.hunger);
    __builtin_prefetch(&elf.taskid);
    __builtin_prefetch(&elf.behaviour);
    __builtin_prefetch(&elf.path);
}

void prefetch_walking_elf(const Elf& elf) {
    if (const BehaviourNode* leaf = elf.behaviour.leaf_hint()) {
        // A walk node spans two cache lines; the step reads both.
        const char* node = reinterpret_cast<const char*>(leaf);
        __builtin_prefetch(node);
        __builtin_prefetch(node + 64);
    }
    if (!elf.path.empty()) __builtin_prefetch(&elf.path.back());
}

void update(Elf& elf, f32 dt) {
    bool changed = update_elf_hunger(elf, dt);
    if (is_destroyed(elf)) return;
    if (elf.taskid.value != 0) {
        if (elf.assigned && elf.state == ELF_STATE::IDLE) {
            if (!start_assigned_task(elf)) return;
        } else {
            tick_task(elf, dt);
        }
        changed = true;
    }
    if (changed) {
        ASSERT(record_entity_committed_change(&elf, CommittedWorldOperation::UPDATE),
               "elf update publication failed elf=%", elf.id.value);
    }
}
