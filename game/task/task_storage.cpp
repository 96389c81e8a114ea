#include "game/task/task_storage.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "engine/assert.h"

namespace {

// How many records with one id a storage holds.
struct DirectoryEntry {
    TaskStorage* storage = nullptr;
    u32 records = 0;
};

// The source of every storage's `offer_revision`. Notes come from the main thread and from group
// threads under the world mutex; the counter is atomic so that it never depends on that.
std::atomic<u64> offer_revision_sequence{0};

u64 next_offer_revision() {
    return offer_revision_sequence.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Set once the directory has been destroyed at exit: storages that outlive it (the players table's)
// have nothing left to leave. Constant-initialised, so it is valid for the whole run.
bool directory_destroyed = false;

// Task id to the storages holding it: `first` the storage that stored it first, `others` the rest
// (ids are unique across players, so `others` stays empty unless a caller repeats an id).
struct TaskDirectory {
    boost::unordered_flat_map<task_id, DirectoryEntry, std::hash<task_id>> first;
    boost::unordered_flat_map<task_id, std::vector<DirectoryEntry>, std::hash<task_id>> others;

    ~TaskDirectory() { directory_destroyed = true; }
};

TaskDirectory& directory() {
    static TaskDirectory instance;
    return instance;
}

void directory_insert(TaskStorage* storage, task_id id) {
    TaskDirectory& dir = directory();
    auto [it, inserted] = dir.first.try_emplace(id, DirectoryEntry{storage, 0});
    if (it->second.storage == storage) {
        ++it->second.records;
        return;
    }
    std::vector<DirectoryEntry>& rest = dir.others[id];
    auto same = std::ranges::find(rest, storage, &DirectoryEntry::storage);
    if (same == rest.end())
        rest.push_back({storage, 1});
    else
        ++same->records;
}

// Forgets `records` records of the id in the storage.
void directory_erase(TaskStorage* storage, task_id id, u32 records) {
    TaskDirectory& dir = directory();
    auto first = dir.first.find(id);
    ASSERT(first != dir.first.end(), "task directory lost task %", id.value);
    auto rest = dir.others.find(id);
    if (first->second.storage != storage) {
        ASSERT(rest != dir.others.end(), "task directory lost task %", id.value);
        auto same = std::ranges::find(rest->second, storage, &DirectoryEntry::storage);
        ASSERT(same != rest->second.end() && same->records >= records, "task directory lost task %", id.value);
        same->records -= records;
        if (same->records == 0) rest->second.erase(same);
        if (rest->second.empty()) dir.others.erase(rest);
        return;
    }
    ASSERT(first->second.records >= records, "task directory lost task %", id.value);
    first->second.records -= records;
    if (first->second.records > 0) return;
    if (rest == dir.others.end()) {
        dir.first.erase(first);
        return;
    }
    first->second = rest->second.front();
    rest->second.erase(rest->second.begin());
    if (rest->second.empty()) dir.others.erase(rest);
}

void target_insert(TaskStorage& storage, Task* task) {
    const u64 target = task_target_of(*task);
    if (target == 0) return;
    storage.by_target[TaskTargetKey{task->task_type, target}].push_back(task);
}

void target_erase(TaskStorage& storage, const Task* task) {
    const u64 target = task_target_of(*task);
    if (target == 0) return;
    auto it = storage.by_target.find(TaskTargetKey{task->task_type, target});
    ASSERT(it != storage.by_target.end(), "task target index lost task %", task->id.value);
    auto at = std::ranges::find(it->second, task);
    ASSERT(at != it->second.end(), "task target index lost task %", task->id.value);
    it->second.erase(at);
    if (it->second.empty()) storage.by_target.erase(it);
}

template <class K>
bool add(TaskStorage& storage, K record) {
    const task_id id = record.id;
    constexpr std::size_t kind =
        kind_storage_detail::kind_index<K, BuildTask, BuildsiteHaulTask, CraftHaulTask, CraftTask, ExchangeDepositTask,
                                        ExchangeWithdrawTask, GatherTask, HuntTask, ReapTask, SowTask,
                                        StockpileHaulTask, WalkTask, WoodCutTask, MineOreTask, EatTask, SleepTask>();
    const BucketSlot slot = kind_array<K>(storage).add(std::move(record));
    kind_storage_detail::index_insert(storage, id, kind_storage_detail::encode(kind, slot));
    ++storage.count;
    target_insert(storage, kind_array<K>(storage).get(slot));
    directory_insert(&storage, id);
    note_task_storage_offer_change(storage, task_offer_root(kind_array<K>(storage).get(slot)));
    return true;
}

// Forgets every record of the storage in the directory, one entry per id.
void directory_forget(TaskStorage& storage) {
    for (const auto& [id, place] : storage.first_by_id) {
        (void)place;
        auto later = storage.later_by_id.find(id);
        const std::size_t extra = later == storage.later_by_id.end() ? 0 : later->second.size();
        directory_erase(&storage, id, static_cast<u32>(1 + extra));
    }
}

}  // namespace

std::size_t TaskTargetKeyHash::operator()(const TaskTargetKey& key) const noexcept {
    return std::hash<u64>{}(key.target * 0x9E3779B97F4A7C15ull ^ to_underlying(key.kind));
}

TaskStorage::TaskStorage() : offer_revision(next_offer_revision()), offer_changes_floor(offer_revision) {}

TaskStorage::~TaskStorage() {
    if (!directory_destroyed) directory_forget(*this);
}

u64 task_target_of(const Task& task) {
    switch (task.task_type) {
        case TASK_TYPE::WOODCUTTASK:
            return static_cast<const WoodCutTask&>(task).treeid.value;
        case TASK_TYPE::MINEORETASK:
            return static_cast<const MineOreTask&>(task).oreid.value;
        case TASK_TYPE::HUNTTASK:
            return static_cast<const HuntTask&>(task).target.value;
        case TASK_TYPE::GATHERTASK:
            return static_cast<const GatherTask&>(task).bushid.value;
        case TASK_TYPE::REAPTASK:
            return static_cast<const ReapTask&>(task).wheatid.value;
        case TASK_TYPE::SOWTASK:
            return static_cast<const SowTask&>(task).wheatid.value;
        case TASK_TYPE::BUILDTASK:
            return static_cast<const BuildTask&>(task).blockid.value;
        case TASK_TYPE::BUILDSITEHAULTASK:
            return static_cast<const BuildsiteHaulTask&>(task).blockid.value;
        case TASK_TYPE::CRAFTTASK:
            return static_cast<const CraftTask&>(task).craftorderid.value;
        default:
            return 0;
    }
}

std::span<Task* const> tasks_with_target(const TaskStorage& storage, TASK_TYPE kind, u64 target) {
    auto it = storage.by_target.find(TaskTargetKey{kind, target});
    if (it == storage.by_target.end()) return {};
    return it->second;
}

TaskStorage* task_storage_holding(task_id id) {
    const TaskDirectory& dir = directory();
    auto it = dir.first.find(id);
    return it == dir.first.end() ? nullptr : it->second.storage;
}

bool task_storage_add(TaskStorage& storage, BuildTask record) {
    return add(storage, std::move(record));
}
bool task_storage_add(TaskStorage& storage, BuildsiteHaulTask record) {
    return add(storage, std::move(record));
}
bool task_storage_add(TaskStorage& storage, CraftHaulTask record) {
    return add(storage, std::move(record));
}
bool task_storage_add(TaskStorage& storage, CraftTask record) {
    return add(storage, std::move(record));
}
bool task_storage_add(TaskStorage& storage, ExchangeDepositTask record) {
    return add(storage, std::move(record));
}
bool task_storage_add(TaskStorage& storage, ExchangeWithdrawTask record) {
    return add(storage, std::move(record));
}
bool task_storage_add(TaskStorage& storage, GatherTask record) {
    return add(storage, std::move(record));
}
bool task_storage_add(TaskStorage& storage, HuntTask record) {
    return add(storage, std::move(record));
}
bool task_storage_add(TaskStorage& storage, ReapTask record) {
    return add(storage, std::move(record));
}
bool task_storage_add(TaskStorage& storage, SowTask record) {
    return add(storage, std::move(record));
}
bool task_storage_add(TaskStorage& storage, StockpileHaulTask record) {
    return add(storage, std::move(record));
}
bool task_storage_add(TaskStorage& storage, WalkTask record) {
    return add(storage, std::move(record));
}
bool task_storage_add(TaskStorage& storage, WoodCutTask record) {
    return add(storage, std::move(record));
}
bool task_storage_add(TaskStorage& storage, MineOreTask record) {
    return add(storage, std::move(record));
}
bool task_storage_add(TaskStorage& storage, EatTask record) {
    return add(storage, std::move(record));
}
bool task_storage_add(TaskStorage& storage, SleepTask record) {
    return add(storage, std::move(record));
}

bool remove_task_from_storage(TaskStorage& storage, task_id id) {
    Task* task = kind_storage_find(storage, id);
    if (task == nullptr) return false;
    // A missing child no longer holds back its tree; the root is found while the chain stands.
    const task_id root = task_offer_root(task);
    target_erase(storage, task);
    directory_erase(&storage, id, 1);
    note_task_storage_offer_change(storage, root);
    return kind_storage_remove(storage, id);
}

void note_task_storage_offer_change(TaskStorage& storage) {
    note_task_storage_offer_change(storage, task_id{});
}

void note_task_storage_offer_change(TaskStorage& storage, task_id root) {
    storage.offer_revision = next_offer_revision();
    std::vector<TaskOfferChange>& changes = storage.offer_changes;
    if (root.value == 0) {
        changes.clear();
        storage.offer_changes_floor = storage.offer_revision;
        return;
    }
    if (changes.size() >= task_offer_change_limit) {
        // Half at a time, so that the erase is paid once per half a limit of changes.
        const auto kept = changes.begin() + static_cast<std::ptrdiff_t>(task_offer_change_limit / 2);
        storage.offer_changes_floor = (kept - 1)->revision;
        changes.erase(changes.begin(), kept);
    }
    changes.push_back({storage.offer_revision, root});
}

bool task_offer_changes_since(const TaskStorage& storage, u64 revision, std::vector<task_id>& roots) {
    roots.clear();
    if (revision < storage.offer_changes_floor || revision > storage.offer_revision) return false;
    // Revisions grow along the list: the changes after `revision` are its tail.
    const auto after = std::ranges::upper_bound(storage.offer_changes, revision, {}, &TaskOfferChange::revision);
    for (auto it = after; it != storage.offer_changes.end(); ++it) roots.push_back(it->root);
    std::ranges::sort(roots);
    const auto repeated = std::ranges::unique(roots);
    roots.erase(repeated.begin(), repeated.end());
    return true;
}

task_id task_offer_root(const Task* task) {
    if (task == nullptr) return task_id{};
    // A tree is a few levels deep; a chain longer than this is a cycle, whose root nobody knows.
    constexpr int depth_limit = 64;
    for (int depth = 0; depth < depth_limit; ++depth) {
        if (task->parent_id.value == 0) return task->id;
        TaskStorage* holding = task_storage_holding(task->parent_id);
        const Task* parent = holding == nullptr ? nullptr : find_task_in_storage_by_id(*holding, task->parent_id);
        if (parent == nullptr) return task->id;
        task = parent;
    }
    return task_id{};
}

void reset_task_storage(TaskStorage& storage) {
    directory_forget(storage);
    storage.by_target.clear();
    kind_storage_reset(storage);
    note_task_storage_offer_change(storage);
}

Task* find_task_in_storage_by_id(TaskStorage& storage, task_id id) {
    return kind_storage_find(storage, id);
}

const Task* find_task_in_storage_by_id(const TaskStorage& storage, task_id id) {
    return kind_storage_find(storage, id);
}
