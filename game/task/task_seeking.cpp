#include "game/task/task_seeking.h"

#include <algorithm>
#include <iterator>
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

// What a scan learns besides its assignment: whether its memo may be kept, and until when each
// root it passed over stays passed over (task_seek_memo.h).
struct ScanNotes {
    static constexpr f64 never = std::numeric_limits<f64>::infinity();
    bool memorable = true;
    f64 root_wake = never;                       // of the root being visited
    bool root_routeless = false;                 // the root being visited was passed over for want of a route
    std::vector<TaskSeekWait>* waits = nullptr;  // the memo's new entries
    std::vector<task_id>* routeless = nullptr;
    std::vector<task_id>* passed = nullptr;  // every root passed over, for a memo of a scan that took

    void begin_root() {
        root_wake = never;
        root_routeless = false;
    }
    void wake(f64 at) { root_wake = std::min(root_wake, at); }
    // The root was passed over until the earliest `wake` of its visit, or until its tree changes, and
    // for want of a route also until a way opens.
    void pass(task_id root) {
        if (root_wake < never) waits->push_back({root_wake, root});
        if (root_routeless) routeless->push_back(root);
        passed->push_back(root);
    }
    // The root's answer is not known: the next seek visits it.
    void revisit(task_id root) { waits->push_back({-never, root}); }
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
        notes.root_routeless = true;
        return true;
    }
    if (!too_far_to_cut(task, elf)) return false;
    // The route just found may close without any revision moving, and the next scan would then
    // back off from the tree, which may take another elf's slot: no memo.
    notes.memorable = false;
    return true;
}

// Whether all the memo depends on but the owner's offers, the ways and the ends of its waits stands.
bool memo_holds_in_place(const TaskSeekMemo& memo, const Elf& elf) {
    return memo.offer_revision != 0 && memo.owner == elf.owner_id && memo.p == elf.p;
}

bool memo_holds(const TaskSeekMemo& memo, const Elf& elf, const TaskStorage& storage, f64 now) {
    return !memo.took && memo_holds_in_place(memo, elf) && memo.traversal_revision == chunk_traversal_revision() &&
           memo.offer_revision == storage.offer_revision && (memo.waits.empty() || now < memo.waits.front().until);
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
    notes.begin_root();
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
        notes.pass(root_id);
        move_to_end(queue, i, root_id);
        return Visit::AGAIN;
    }
    if (task_assign(subtask, &elf)) {
        if (subtask != root) move_to_end(queue, i, root_id);
        notes.revisit(root_id);
        return Visit::TAKEN;
    }
    task_release_tool_claim(subtask);
    notes.memorable = false;
    return Visit::NEXT;
}

// The whole queue, front to back; true when the elf took a task. The roots the scan did not come to
// are left for the next seek to visit (a memo that `took`).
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

// The same scan after a memo that took: the roots it passed over (`passed`, sorted) are passed over
// again touching nothing, unless listed in `roots` (sorted: changed, or their waits ended); every
// other root is visited, in queue order.
bool scan_skipping_passed(std::vector<task_id>& queue, const std::vector<task_id>& passed,
                          const std::vector<task_id>& roots, Elf& elf, f64 now, ScanNotes& notes) {
    std::size_t i = 0;
    while (i < queue.size()) {
        if (listed(passed, queue[i]) && !listed(roots, queue[i])) {
            ++i;
            continue;
        }
        const Visit visit = visit_root(queue, i, elf, now, notes);
        if (visit == Visit::TAKEN) return true;
        if (visit == Visit::NEXT) ++i;
    }
    return false;
}

void sort_unique(std::vector<task_id>& ids) {
    std::ranges::sort(ids);
    const auto repeated = std::ranges::unique(ids);
    ids.erase(repeated.begin(), repeated.end());
}

// The same scan when the memo says that every root but those of `roots` (sorted) would be passed over
// again touching nothing: only these are visited, in queue order, walking the whole queue. Those it
// did not come to are left for the next seek.
bool scan_listed_in_queue_order(std::vector<task_id>& queue, const std::vector<task_id>& roots, Elf& elf, f64 now,
                                ScanNotes& notes) {
    std::size_t i = 0;
    while (i < queue.size()) {
        if (!listed(roots, queue[i])) {
            ++i;
            continue;
        }
        const Visit visit = visit_root(queue, i, elf, now, notes);
        if (visit == Visit::TAKEN) {
            for (std::size_t rest = i; rest < queue.size(); ++rest) {
                if (listed(roots, queue[rest])) notes.revisit(queue[rest]);
            }
            return true;
        }
        if (visit == Visit::NEXT) ++i;
    }
    return false;
}

// The same scan for a few roots: each is found in the queue and they are visited in their queue order.
// A tree the scan moves to the end is not visited again there: it was delayed beyond now, and a full
// scan would pass it over.
bool scan_few_listed(std::vector<task_id>& queue, const std::vector<task_id>& roots, Elf& elf, f64 now,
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
    for (std::size_t k = 0; k < placed.size(); ++k) {
        const auto [first_place, root] = placed[k];
        // Entries before it may have left their places, never one behind it.
        std::size_t i = std::min(first_place, queue.size());
        while (i > 0 && (i >= queue.size() || queue[i] != root)) --i;
        if (i >= queue.size() || queue[i] != root) continue;
        if (visit_root(queue, i, elf, now, notes) == Visit::TAKEN) {
            for (std::size_t rest = k + 1; rest < placed.size(); ++rest) notes.revisit(placed[rest].second);
            return true;
        }
    }
    return false;
}

// Above this many roots to visit, one walk over the queue costs less than finding each.
constexpr std::size_t few_listed_roots = 32;

// Moves the roots of the waits that have ended by `now` from the heap to `roots`.
void take_ended_waits(std::vector<TaskSeekWait>& waits, f64 now, std::vector<task_id>& roots) {
    while (!waits.empty() && !(now < waits.front().until)) {
        std::ranges::pop_heap(waits, TaskSeekWaitEndsLater{});
        roots.push_back(waits.back().root);
        waits.pop_back();
    }
}

// What a seek's scan learns, before it joins the memo it leaves.
struct SeekFindings {
    std::vector<TaskSeekWait> waits;
    std::vector<task_id> routeless;
    std::vector<task_id> passed;

    void clear() {
        waits.clear();
        routeless.clear();
        passed.clear();
    }
};

// The scan when the previous memo still holds in place: it visits the changed trees (`roots`, from
// the storage's changes), those whose waits ended and, once a way opened, those that wanted a route;
// every other root would be passed over again. `roots` is left sorted, as visited.
bool scan_after_memo(std::vector<task_id>& queue, TaskSeekMemo& previous, bool ways_opened, std::vector<task_id>& roots,
                     Elf& elf, f64 now, ScanNotes& notes) {
    take_ended_waits(previous.waits, now, roots);
    if (ways_opened) {
        roots.insert(roots.end(), previous.routeless.begin(), previous.routeless.end());
        previous.routeless.clear();
    }
    sort_unique(roots);
    if (previous.took) return scan_skipping_passed(queue, previous.passed, roots, elf, now, notes);
    return roots.size() <= few_listed_roots ? scan_few_listed(queue, roots, elf, now, notes)
                                            : scan_listed_in_queue_order(queue, roots, elf, now, notes);
}

// The memo a seek leaves: the previous memo's lists, reused so that a memo costs no allocation
// once they have grown, joined by what the scan found. `recent` and `roots` as for
// `scan_after_memo`.
void fold_into_memo(TaskSeekMemo& seen, TaskSeekMemo& previous, SeekFindings& found, bool recent, bool took,
                    const std::vector<task_id>& roots) {
    std::vector<TaskSeekWait>& waits = previous.waits;
    std::vector<task_id>& routeless = previous.routeless;
    std::vector<task_id>& passed = previous.passed;
    if (recent) {
        for (const TaskSeekWait& wait : found.waits) {
            waits.push_back(wait);
            std::ranges::push_heap(waits, TaskSeekWaitEndsLater{});
        }
    } else {
        waits.assign(found.waits.begin(), found.waits.end());
        std::ranges::make_heap(waits, TaskSeekWaitEndsLater{});
        routeless.clear();
    }
    if (!found.routeless.empty()) {
        routeless.insert(routeless.end(), found.routeless.begin(), found.routeless.end());
        sort_unique(routeless);
    }
    // A scan that took after a memo that took came only to some of the roots: those the memo passed
    // over and it skipped stay passed over, beside those it passed itself. Any other scan that took
    // knows only what it passed; one that walked the whole queue needs no list.
    const bool memo_takes = took && (!recent || previous.took);
    if (memo_takes) {
        if (recent) std::ranges::set_difference(passed, roots, std::back_inserter(found.passed));
        passed.assign(found.passed.begin(), found.passed.end());
        sort_unique(passed);
    } else {
        passed.clear();
    }
    seen.took = memo_takes;
    seen.passed = std::move(passed);
    seen.waits = std::move(waits);
    seen.routeless = std::move(routeless);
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
    if (storage != nullptr && memo_holds(elf->seek_memo, *elf, *storage, now)) return;
    // Read before the scan: whatever moves them while it runs makes the next seek scan again.
    TaskSeekMemo seen;
    seen.offer_revision = storage != nullptr ? storage->offer_revision : 0;
    seen.traversal_revision = chunk_traversal_revision();
    seen.owner = elf->owner_id;
    seen.p = elf->p;
    // Scratch: a seek runs on one thread and never seeks again inside.
    thread_local std::vector<task_id> roots;
    thread_local SeekFindings found;
    const bool recent = storage != nullptr && memo_holds_in_place(elf->seek_memo, *elf) &&
                        task_offer_changes_since(*storage, elf->seek_memo.offer_revision, roots);
    const bool ways_opened = elf->seek_memo.traversal_revision != seen.traversal_revision;
    TaskSeekMemo previous = std::move(elf->seek_memo);
    elf->seek_memo = TaskSeekMemo{};
    found.clear();
    ScanNotes notes;
    notes.waits = &found.waits;
    notes.routeless = &found.routeless;
    notes.passed = &found.passed;
    const bool took = recent ? scan_after_memo(queue, previous, ways_opened, roots, *elf, now, notes)
                             : scan_queue(queue, *elf, now, notes);
    if (!took) {
        log_info(seek_verbose, "elf_seek_task: elf=% no suitable task in queue (count=%)", elf->id.value, queue.size());
    }
    if (!notes.memorable || seen.offer_revision == 0) return;
    fold_into_memo(seen, previous, found, recent, took, roots);
    elf->seek_memo = std::move(seen);
}

void task_set_assignment_retry(Task* task, entity_id elf, f64 now, f64 delay) {
    if (task == nullptr || elf.value == 0) return;
    TaskAssignmentRetry& chosen = retry_slot_for(*task, elf);
    // With all eight slots taken by other elf workers' back-offs that still run, the one that ends
    // first gives way. Its elf must not take the task again at once: nine workers that cannot reach
    // one tree would each fail it in turn, frame after frame, every failure freeing the next. So the
    // task waits, for everyone, until the back-off it dropped would have ended.
    if (chosen.elf_id.value != 0 && chosen.elf_id != elf && now < chosen.retry_at) {
        task->next_assignment_attempt_time = std::max(task->next_assignment_attempt_time, chosen.retry_at);
        note_task_offer_change(task);
    }
    chosen = TaskAssignmentRetry{elf, now + delay};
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
