#include "game/task/task_seeking.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "engine/log.h"
#include "engine/vector_math.h"
#include "game/entity/elf.h"
#include "game/entity/elf_queries.h"
#include "game/item/item_pool.h"
#include "game/item/item_search.h"
#include "game/item/item_stack.h"
#include "game/item/log.h"
#include "game/navigation/chunk_route.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/simulation/task_storage_port.h"
#include "game/simulation/timetable_reconciliation.h"
#include "game/task/task_assignment.h"
#include "game/task/task_kinds.h"
#include "game/task/task_manager.h"
#include "game/task/task_release.h"
#include "game/world/chunk.h"
#include "game/world/simulation_time.h"
#include "game/world/tile_geometry.h"

namespace {

constexpr LogTags seek_verbose = TASKS | Log_Flags::VERBOSE_ONLY;
constexpr f32 tile_size_world = 32.0f;

bool finished(const Task& task) {
    return task.state == TASK_STATE::COMPLETED || task.state == TASK_STATE::CANCELLED;
}

bool too_far_to_cut(const Task& task, const Elf& elf) {
    if (task.task_type != TASK_TYPE::WOODCUTTASK) return false;
    const f32 tiles = distance(elf.p, tile_to_world(task.location)) / tile_size_world;
    return static_cast<f64>(tiles) > woodcut_reach_tiles;
}

// What a scan learns besides its assignment: whether, should it find nothing, the same scan would
// find nothing again until a revision in the memo moves, the elf moves or `wake_at` comes.
struct ScanNotes {
    bool memorable = true;
    f64 wake_at = std::numeric_limits<f64>::infinity();
    std::vector<task_id>* passed = nullptr;  // the roots passed over, when the scan keeps them

    void wake(f64 at) { wake_at = std::min(wake_at, at); }
    void pass(task_id root) {
        if (passed != nullptr) passed->push_back(root);
    }
};

// When this elf's back-off on the task ends: the latest of its slots, as any one still running holds
// it back.
f64 elf_retry_end(const Task& task, entity_id elf) {
    f64 end = 0.0;
    for (const TaskAssignmentRetry& slot : task.assignment_retries) {
        if (slot.elf_id == elf) end = std::max(end, slot.retry_at);
    }
    return end;
}

// Whether this elf passes the subtask over in this scan without touching it further.
bool passed_over(Task& task, const Elf& elf, f64 now, ScanNotes& notes) {
    if (task_is_personal(&task)) return true;  // eating and sleeping are handed out by the timetable
    if (task.next_assignment_attempt_time > now) {
        notes.wake(task.next_assignment_attempt_time);
        return true;
    }
    if (task_elf_retry_pending(&task, elf.id, now)) {
        notes.wake(elf_retry_end(task, elf.id));
        return true;
    }
    if (!task_has_generated_chunk_route(&task, &elf)) {
        // A missing route stays missing until the traversal revision moves. A back-off that found
        // no slot is tried again as soon as the first slot frees.
        const f64 slot_end = task_set_no_route_retry(&task, elf.id, now);
        notes.wake(slot_end);
        return true;
    }
    if (!too_far_to_cut(task, elf)) return false;
    // The route just found may close without any revision moving, and the next scan would then
    // back off from the tree, which may take another elf's slot: no memo.
    notes.memorable = false;
    return true;
}

// Whether all the memo depends on but the owner's offers stands: then only the trees whose offers
// changed since can give the elf something.
bool memo_holds_but_offers(const TaskSeekMemo& memo, const Elf& elf, f64 now) {
    return memo.offer_revision != 0 && memo.traversal_revision == chunk_traversal_revision() &&
           memo.owner == elf.owner_id && memo.p == elf.p && now < memo.wake_at;
}

bool memo_holds(const TaskSeekMemo& memo, const Elf& elf, const TaskStorage& storage, f64 now) {
    return memo.offer_revision != 0 && memo.offer_revision == storage.offer_revision &&
           memo.traversal_revision == chunk_traversal_revision() && memo.owner == elf.owner_id && memo.p == elf.p &&
           now < memo.wake_at;
}

// An equipped tool serves; else the owner's best free tool is claimed. False only when a REQUIRED
// tool is to be had nowhere.
bool prepare_tool(Task& task, Elf& elf) {
    if (task.tool.requirement == TASK_TOOL_REQUIREMENT::NONE || task.tool.action == TOOL_ACTION::NONE) return true;
    task_release_tool_claim(&task);
    if (equipped_tool(&elf, task.tool.action, task.tool.minimum_power) != nullptr) return true;
    const std::optional<item_id> tool = find_best_owned_tool(task.tool.action, elf.owner_id, world_to_tile(elf.p),
                                                             task.location, task.tool.minimum_power);
    if (tool) {
        task.claimed_tool_id = *tool;
        return true;
    }
    return task.tool.requirement != TASK_TOOL_REQUIREMENT::REQUIRED;
}

// A haul keeps the stack it found until the stack is gone; otherwise it reserves the nearest one.
template <class Haul, class Search>
bool prepare_haul_stack(Haul& haul, Search&& search) {
    if (haul.has_found_item && get_item(haul.itemid) == nullptr) {
        haul.has_found_item = false;
        haul.itemid = item_id{};
    }
    if (haul.has_found_item) return true;
    const std::optional<item_id> found = search();
    if (!found) return false;
    haul.has_found_item = true;
    haul.itemid = *found;
    return true;
}

bool prepare_goods(Task& task) {
    switch (task.task_type) {
        case TASK_TYPE::BUILDSITEHAULTASK: {
            auto& haul = static_cast<BuildsiteHaulTask&>(task);
            return prepare_haul_stack(haul, [&] { return find_best_log(haul.location); });
        }
        case TASK_TYPE::CRAFTHAULTASK: {
            auto& haul = static_cast<CraftHaulTask&>(task);
            return prepare_haul_stack(haul, [&] { return find_best_item(haul.item_type, haul.location, 1); });
        }
        case TASK_TYPE::EXCHANGEDEPOSITTASK: {
            const auto& deposit = static_cast<const ExchangeDepositTask&>(task);
            const ItemStack* stack = get_item(deposit.itemid);
            return stack != nullptr && stack->owner_id == deposit.owner_id;
        }
        default:
            return true;
    }
}

// The slot a back-off of this elf goes into: its own, else the first empty one, else the one of
// another elf that frees first (the lowest index among equals).
TaskAssignmentRetry& retry_slot_for(Task& task, entity_id elf) {
    TaskAssignmentRetry* earliest = nullptr;
    for (TaskAssignmentRetry& slot : task.assignment_retries) {
        if (slot.elf_id == elf || slot.elf_id.value == 0) return slot;
        if (earliest == nullptr || slot.retry_at < earliest->retry_at) earliest = &slot;
    }
    return *earliest;
}

// Moves the root at position `i` (or, should the queue have changed under it, its first entry) to
// the end of the queue.
void move_to_end(std::vector<task_id>& queue, std::size_t i, task_id root) {
    auto at = i < queue.size() && queue[i] == root ? queue.begin() + static_cast<std::ptrdiff_t>(i)
                                                   : std::ranges::find(queue, root);
    if (at == queue.end()) return;
    queue.erase(at);
    queue.push_back(root);
}

enum class Visit {
    NEXT,   // the entry stays where it is; go on after it
    AGAIN,  // the entry left its place (dropped or moved to the end); the next one stands there now
    TAKEN,  // the elf took a subtask of the tree
};

// One entry of the queue, as every scan treats it.
Visit visit_root(std::vector<task_id>& queue, std::size_t i, Elf& elf, f64 now, ScanNotes& notes) {
    const task_id root_id = queue[i];
    Task* root = get_task(root_id);
    if (root == nullptr || finished(*root)) {
        queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(i));
        return Visit::AGAIN;
    }
    Task* subtask = get_next_subtask(root);
    if (subtask == nullptr || passed_over(*subtask, elf, now, notes)) {
        notes.pass(root_id);
        return Visit::NEXT;
    }
    const bool tool_ok = prepare_tool(*subtask, elf);
    const bool goods_ok = prepare_goods(*subtask);  // a found stack stays reserved by the task
    if (!tool_ok || !goods_ok) {
        task_release_tool_claim(subtask);
        if (subtask->tool.requirement == TASK_TOOL_REQUIREMENT::REQUIRED) {
            // Tried again at every scan, and tools and goods move without a revision: no memo.
            notes.memorable = false;
            return Visit::NEXT;
        }
        // Delayed beyond now, the tree goes to the end, where this scan passes it over.
        task_delay_next_assignment(subtask, now);
        notes.wake(subtask->next_assignment_attempt_time);
        move_to_end(queue, i, root_id);
        return Visit::AGAIN;
    }
    if (task_assign(subtask, &elf)) {
        if (subtask != root) move_to_end(queue, i, root_id);
        return Visit::TAKEN;
    }
    task_release_tool_claim(subtask);
    notes.memorable = false;
    return Visit::NEXT;
}

// The whole queue, front to back; true when the elf took a task.
bool scan_queue(std::vector<task_id>& queue, Elf& elf, f64 now, ScanNotes& notes) {
    std::size_t i = 0;
    while (i < queue.size()) {
        const Visit visit = visit_root(queue, i, elf, now, notes);
        if (visit == Visit::TAKEN) return true;
        if (visit == Visit::NEXT) ++i;
    }
    return false;
}

bool listed(const std::vector<task_id>& sorted, task_id id) {
    return std::ranges::binary_search(sorted, id);
}

// The same scan when the elf's memo says that the roots of `passed` were passed over at a revision
// after which only the trees of `changed` changed: those roots, unchanged, would be passed over again
// touching nothing, so they are not visited; every other root is, in queue order.
bool scan_skipping_passed(std::vector<task_id>& queue, const std::vector<task_id>& passed,
                          const std::vector<task_id>& changed, Elf& elf, f64 now, ScanNotes& notes) {
    std::size_t i = 0;
    while (i < queue.size()) {
        const task_id root = queue[i];
        if (listed(passed, root) && !listed(changed, root)) {
            notes.pass(root);
            ++i;
            continue;
        }
        const Visit visit = visit_root(queue, i, elf, now, notes);
        if (visit == Visit::TAKEN) return true;
        if (visit == Visit::NEXT) ++i;
    }
    return false;
}

// The same scan when the elf's memo says that the whole queue offered it nothing at a revision after
// which only the trees of `roots` changed: every other entry would be passed over again, touching
// nothing, so only these are visited, in their queue order. A tree the scan moves to the end is not
// visited again there: it was delayed beyond now, and a full scan would pass it over.
bool scan_changed_roots(std::vector<task_id>& queue, const std::vector<task_id>& roots, Elf& elf, f64 now,
                        ScanNotes& notes) {
    thread_local std::vector<std::pair<std::size_t, task_id>> placed;
    placed.clear();
    for (const task_id root : roots) {
        // An assigned or running root has left the queue (task_manager.h).
        const Task* task = get_task(root);
        if (task != nullptr && (task->state == TASK_STATE::ASSIGNED || task->state == TASK_STATE::RUNNING)) continue;
        // From the back: a root changes mostly by coming back to the end, or by being queued there. A
        // root stands in the queue once.
        const auto at = std::ranges::find(queue.rbegin(), queue.rend(), root);
        if (at != queue.rend()) placed.emplace_back(static_cast<std::size_t>(queue.rend() - at) - 1, root);
    }
    std::ranges::sort(placed);
    for (const auto& [first_place, root] : placed) {
        // Entries before it may have left their places, never one behind it.
        std::size_t i = std::min(first_place, queue.size());
        while (i > 0 && (i >= queue.size() || queue[i] != root)) --i;
        if (i >= queue.size() || queue[i] != root) continue;
        if (visit_root(queue, i, elf, now, notes) == Visit::TAKEN) return true;
    }
    return false;
}

}  // namespace

void elf_seek_task(Elf* elf) {
    // A dying elf still has its task cancelled before it is marked destroyed; it seeks nothing.
    if (elf == nullptr || entity_is_destroyed(*elf) || elf->health < 1) return;
    Player* owner = get_player(elf->owner_id);
    if (owner == nullptr || !owner->task_manager) return;
    if (!elf_timetable_allows_work(elf)) return;
    std::vector<task_id>& queue = owner->task_manager->taskqueue;
    const f64 now = simulation_seconds();
    const TaskStorage* storage = owner->task_manager->tasks.get();
    TaskSeekMemo& memo = elf->seek_memo;
    if (storage != nullptr && !memo.took && memo_holds(memo, *elf, *storage, now)) return;
    // Read before the scan: whatever moves them while it runs makes the next seek scan again.
    TaskSeekMemo seen;
    seen.offer_revision = storage != nullptr ? storage->offer_revision : 0;
    seen.traversal_revision = chunk_traversal_revision();
    seen.owner = elf->owner_id;
    seen.p = elf->p;
    // Scratch: a seek runs on one thread and never seeks again inside.
    thread_local std::vector<task_id> changed;
    thread_local std::vector<task_id> passed;
    const bool recent = storage != nullptr && memo_holds_but_offers(memo, *elf, now) &&
                        task_offer_changes_since(*storage, memo.offer_revision, changed);
    ScanNotes notes;
    if (recent) notes.wake(memo.wake_at);  // the trees it did not visit again still wait for it
    // The memo's list is reused for the next one, so a memo costs no allocation once it has grown.
    std::vector<task_id> before = std::move(memo.passed);
    const bool took_before = memo.took;
    memo = TaskSeekMemo{};
    passed.clear();
    notes.passed = &passed;
    bool took = false;
    if (recent && !took_before) {
        notes.passed = nullptr;  // what it passed over is not all listed: no memo of the second kind
        took = scan_changed_roots(queue, changed, *elf, now, notes);
    } else if (recent) {
        took = scan_skipping_passed(queue, before, changed, *elf, now, notes);
    } else {
        took = scan_queue(queue, *elf, now, notes);
    }
    if (!took) {
        log_info(seek_verbose, "elf_seek_task: elf=% no suitable task in queue (count=%)", elf->id.value, queue.size());
    }
    if (!notes.memorable || seen.offer_revision == 0 || (took && notes.passed == nullptr)) return;
    seen.wake_at = notes.wake_at;
    seen.took = took;
    if (took) {
        std::ranges::sort(passed);
        before.assign(passed.begin(), passed.end());
        seen.passed = std::move(before);
    }
    elf->seek_memo = std::move(seen);
}

void task_set_assignment_retry(Task* task, entity_id elf, f64 now, f64 delay) {
    if (task == nullptr || elf.value == 0) return;
    TaskAssignmentRetry& chosen = retry_slot_for(*task, elf);
    // An elf whose back-off still runs and loses its slot may take the task again at once.
    const bool cuts_short = chosen.elf_id.value != 0 && chosen.elf_id != elf && now < chosen.retry_at;
    chosen = TaskAssignmentRetry{elf, now + delay};
    if (cuts_short) note_task_offer_change(task);
}

f64 task_set_no_route_retry(Task* task, entity_id elf, f64 now) {
    if (task == nullptr || elf.value == 0) return now;
    TaskAssignmentRetry& chosen = retry_slot_for(*task, elf);
    if (chosen.elf_id.value != 0 && chosen.elf_id != elf && now < chosen.retry_at) return chosen.retry_at;
    chosen = TaskAssignmentRetry{elf, now + task_no_route_retry_s};
    return chosen.retry_at;
}

bool task_elf_retry_pending(const Task* task, entity_id elf, f64 now) {
    if (task == nullptr || elf.value == 0) return false;
    return std::ranges::any_of(task->assignment_retries, [&](const TaskAssignmentRetry& slot) {
        return slot.elf_id == elf && now < slot.retry_at;
    });
}

void task_delay_next_assignment(Task* task, f64 now) {
    if (task != nullptr) task->next_assignment_attempt_time = now + task_assignment_delay_s;
}

bool task_has_generated_chunk_route(const Task* task, const Elf* elf) {
    if (task == nullptr || elf == nullptr) return false;
    return generated_chunk_route_exists(chunk_key_of_tile(world_to_tile(elf->p)), chunk_key_of_tile(task->location));
}
