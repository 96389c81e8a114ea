#include "game/simulation/timetable_reconciliation.h"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "engine/assert.h"
#include "game/entity/elf_sleep.h"
#include "game/entity/entity_storage.h"
#include "game/item/item_pool.h"
#include "game/item/item_search.h"
#include "game/item/item_slot_storage.h"
#include "game/item/item_stack.h"
#include "game/simulation/committed_change_journal.h"
#include "game/simulation/entity_storage_port.h"
#include "game/simulation/personal_tasks.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/simulation/task_storage_port.h"
#include "game/simulation/world_clock.h"
#include "game/task/eat_task.h"
#include "game/task/schedule_pause.h"
#include "game/task/sleep_task.h"
#include "game/task/task.h"
#include "game/task/task_assignment.h"
#include "game/task/task_cancellation.h"
#include "game/task/task_seeking.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"

namespace {

bool is_live(const Elf& elf) {
    return (to_underlying(elf.lifecycle_state) & to_underlying(ENTITY_STATE::DESTROYED)) == 0;
}

template <class Kind>
void collect_stale(TaskStorage& storage, const Elf& elf, std::vector<task_id>& ids) {
    kind_array<Kind>(storage).for_each([&](Kind& task, BucketSlot) {
        if (task.target_elf_id == elf.id && task.id != elf.taskid && task.state != TASK_STATE::COMPLETED &&
            task.state != TASK_STATE::CANCELLED) {
            ids.push_back(task.id);
        }
    });
}

void release_reservation(item_id stack_id) {
    ItemStack* stack = get_item(stack_id);
    if (!stack || !has_item_state(*stack, ITEM_STATE::RESERVED)) return;
    clear_item_state(*stack, ITEM_STATE::RESERVED);
    bump_item_revision(stack);
    record_item_committed_change(stack, CommittedWorldOperation::UPDATE);
}

// The activity the elf counts as doing before the first reconciliation applied one.
ELF_TIMETABLE_ACTIVITY current_activity(const Elf& elf, ELF_TIMETABLE_ACTIVITY wanted) {
    if (elf.active_timetable_activity != ELF_TIMETABLE_ACTIVITY::NONE || elf.taskid.value == 0) {
        return elf.active_timetable_activity;
    }
    return task_is_personal(get_task(elf.taskid)) ? wanted : ELF_TIMETABLE_ACTIVITY::WORK;
}

struct OwnedElf {
    player_id owner{};
    entity_id id{};
};

// The live elf workers of every owner, or of one: by owner, then by ascending id.
std::vector<OwnedElf> live_elves(std::optional<player_id> only) {
    std::vector<OwnedElf> elves;
    for (ChunkGroup* group : tilemap.active_groups) {
        if (!group || !group->entities) continue;
        stored_elves(*group->entities).for_each([&](Elf& elf, BucketSlot) {
            if ((!only || elf.owner_id == *only) && is_live(elf)) elves.push_back({elf.owner_id, elf.id});
        });
    }
    std::sort(elves.begin(), elves.end(), [](const OwnedElf& a, const OwnedElf& b) {
        const s32 owner = compare_u64_ids(a.owner.value, b.owner.value);
        return owner != 0 ? owner < 0 : compare_u64_ids(a.id.value, b.id.value) < 0;
    });
    return elves;
}

bool finished(const Task& task) {
    return task.state == TASK_STATE::COMPLETED || task.state == TASK_STATE::CANCELLED;
}

// A player's unfinished eat and sleep tasks by the elf worker each is for, eat tasks first and each
// kind in storage order: for each worker, what a walk over the player's personal tasks lists.
using PersonalTasks = boost::unordered_flat_map<entity_id, std::vector<task_id>, std::hash<entity_id>>;

template <class Kind>
void index_personal(TaskStorage& storage, PersonalTasks& out) {
    kind_array<Kind>(storage).for_each([&](Kind& task, BucketSlot) {
        if (!finished(task)) out[task.target_elf_id].push_back(task.id);
    });
}

void index_personal_tasks(const Player& player, PersonalTasks& out) {
    out.clear();
    if (!player.task_manager || !player.task_manager->tasks) return;
    index_personal<EatTask>(*player.task_manager->tasks, out);
    index_personal<SleepTask>(*player.task_manager->tasks, out);
}

// `elf_timetable_remove_stale_personal_tasks` from the index: a worker's reconciliation makes and
// ends only its own personal tasks, so the index of the frame's start still lists every one for a
// worker reconciled later, and those that ended meanwhile are passed over.
void remove_listed_stale_personal_tasks(const PersonalTasks& personal, const Elf& elf) {
    const auto listed = personal.find(elf.id);
    if (listed == personal.end()) return;
    std::vector<task_id> ids;
    for (const task_id id : listed->second) {
        if (id == elf.taskid) continue;
        const Task* task = get_task(id);
        if (task != nullptr && !finished(*task)) ids.push_back(id);
    }
    for (const task_id id : ids) {
        if (Task* task = get_task(id)) task_cancel(task, "stale timetable personal task", entity_id{});
    }
}

void apply_activity(Player* player, Elf* elf, ELF_TIMETABLE_ACTIVITY activity, f64 seconds,
                    const PersonalTasks* personal);

// Applies the player's activity to its workers, a run of `live_elves` of that owner. The personal
// tasks are indexed once for the run: a walk of them for each worker cost the workers times their
// eat and sleep tasks in every frame, the square of a colony asleep.
s64 reconcile_elves(Player& player, std::span<const OwnedElf> elves, f64 seconds) {
    const ELF_TIMETABLE_ACTIVITY activity = player_timetable_activity_at(player.timetable, seconds);
    thread_local PersonalTasks personal;
    index_personal_tasks(player, personal);
    for (const OwnedElf& owned : elves) {
        if (Elf* elf = get_elf(owned.id)) apply_activity(&player, elf, activity, seconds, &personal);
    }
    return static_cast<s64>(elves.size());
}

std::span<const OwnedElf> elves_of(const std::vector<OwnedElf>& elves, player_id owner) {
    const auto [first, last] = std::equal_range(elves.begin(), elves.end(), OwnedElf{owner, entity_id{}},
                                                [](const OwnedElf& a, const OwnedElf& b) { return a.owner < b.owner; });
    return {first, last};
}

}  // namespace

s64 reconcile_all_player_timetables(f64 seconds) {
    // One walk over the world's elf workers for all players: a walk per player cost players times
    // workers in every frame. Reconciling never adds, removes or hands over a worker, so what the
    // walk found stays true while the players are reconciled in turn.
    const std::vector<OwnedElf> elves = live_elves(std::nullopt);
    s64 total = 0;
    for_each_player([&](Player& player) {
        if (player.id.value == 0 || !player_timetable_valid(player.timetable)) return;
        total += reconcile_elves(player, elves_of(elves, player.id), seconds);
    });
    return total;
}

s64 reconcile_player_timetable(Player* player, f64 seconds) {
    if (!player || !player_timetable_valid(player->timetable)) return 0;
    const std::vector<OwnedElf> elves = live_elves(player->id);
    return reconcile_elves(*player, elves, seconds);
}

void elf_timetable_apply_activity(Player* player, Elf* elf, ELF_TIMETABLE_ACTIVITY activity, f64 seconds) {
    apply_activity(player, elf, activity, seconds, nullptr);
}

namespace {

void apply_activity(Player* player, Elf* elf, ELF_TIMETABLE_ACTIVITY activity, f64 seconds,
                    const PersonalTasks* personal) {
    if (!player || !elf) return;
    if (personal != nullptr) {
        remove_listed_stale_personal_tasks(*personal, *elf);
    } else {
        elf_timetable_remove_stale_personal_tasks(player, elf);
    }
    if (current_activity(*elf, activity) == activity) {
        elf->pending_timetable_activity = ELF_TIMETABLE_ACTIVITY::NONE;
    } else {
        if (Task* task = elf->taskid.value != 0 ? get_task(elf->taskid) : nullptr) {
            if (task_is_personal(task)) {
                task_cancel(task, "timetable activity changed", elf->id);
            } else if (!task_pause_for_schedule_transition(task, elf->id)) {
                elf->pending_timetable_activity = activity;
                return;
            }
        }
        elf->active_timetable_activity = activity;
        elf->pending_timetable_activity = ELF_TIMETABLE_ACTIVITY::NONE;
        elf->timetable_retry_at = 0.0;
    }
    if (elf->taskid.value != 0) return;
    switch (activity) {
        case ELF_TIMETABLE_ACTIVITY::WORK:
            elf_timetable_set_idle_state(elf, ELF_STATE::IDLE);
            elf_seek_task(elf);
            break;
        case ELF_TIMETABLE_ACTIVITY::FREE_TIME:
            elf_timetable_set_idle_state(elf, ELF_STATE::FREE_TIME);
            break;
        case ELF_TIMETABLE_ACTIVITY::EAT:
            elf_timetable_start_eating(player, elf, seconds);
            break;
        case ELF_TIMETABLE_ACTIVITY::SLEEP:
            elf_timetable_request_sleep(elf, seconds);
            break;
        default:
            elf_timetable_set_idle_state(elf, ELF_STATE::IDLE);
            break;
    }
}

}  // namespace

void elf_timetable_remove_stale_personal_tasks(Player* player, Elf* elf) {
    if (!player || !player->task_manager || !player->task_manager->tasks || !elf) return;
    std::vector<task_id> ids;
    collect_stale<EatTask>(*player->task_manager->tasks, *elf, ids);
    collect_stale<SleepTask>(*player->task_manager->tasks, *elf, ids);
    for (const task_id id : ids) {
        if (Task* task = get_task(id)) task_cancel(task, "stale timetable personal task", entity_id{});
    }
}

void elf_timetable_set_idle_state(Elf* elf, ELF_STATE state) {
    if (!elf || elf->taskid.value != 0 || elf->state == state) return;
    elf->state = state;
    elf->v = vec2{};
    elf->a = vec2{};
    ASSERT(record_entity_committed_change(elf, CommittedWorldOperation::UPDATE),
           "timetable idle state publication failed elf=%", elf->id.value);
}

void elf_timetable_request_sleep(Elf* elf, f64 seconds) {
    if (!elf || elf->taskid.value != 0) return;
    elf_timetable_set_idle_state(elf, ELF_STATE::IDLE);
    if (elf->timetable_retry_at > seconds) return;
    elf->timetable_retry_at = elf_start_sleep(elf) ? 0.0 : seconds + timetable_retry_delay_s;
}

void elf_timetable_start_eating(Player* player, Elf* elf, f64 seconds) {
    if (!player || !elf || elf->taskid.value != 0) return;
    elf_timetable_set_idle_state(elf, ELF_STATE::IDLE);
    if (elf->hunger >= 100.0f || elf->timetable_retry_at > seconds) return;
    const std::optional<item_id> food = find_best_owned_item(ITEM_TYPE::BREAD, player->id, world_to_tile(elf->p), 1);
    if (!food) {
        elf->timetable_retry_at = seconds + timetable_retry_delay_s;
        return;
    }
    const ItemSlot* slot = get_item_slot(*food);
    EatTask* task = slot ? create_authoritative_eat_task(player, elf, *food, slot->pos) : nullptr;
    if (!task) {
        release_reservation(*food);
        elf->timetable_retry_at = seconds + timetable_retry_delay_s;
        return;
    }
    const task_id id = task->id;
    const bool published = record_task_tree_committed_change(id, CommittedWorldOperation::CREATE, 1);
    const bool assigned = task_assign(task, elf);
    ASSERT(published && assigned, "scheduled EatTask publication failed task=% elf=%", id.value, elf->id.value);
    elf->timetable_retry_at = 0.0;
}

bool elf_timetable_allows_work(const Elf* elf) {
    if (!elf || elf->owner_id.value == 0) return true;
    const Player* player = get_player(elf->owner_id);
    if (!player || !player_timetable_valid(player->timetable)) return true;
    return player_timetable_activity_at(player->timetable, server_world_clock_time()) == ELF_TIMETABLE_ACTIVITY::WORK;
}

bool task_is_personal(const Task* task) {
    return task && (task->task_type == TASK_TYPE::EATTASK || task->task_type == TASK_TYPE::SLEEPTASK);
}

s32 compare_u64_ids(u64 a, u64 b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

f32 authoritative_game_delta(f32 real_seconds) {
    if (!(real_seconds > 0.0f)) return 0.0f;
    const f32 rate = std::max(static_cast<f32>(world_clock.rate), 0.0f);
    return (real_seconds * 60.0f) * rate;
}
