#include "targets/server/database/db_task_injectors.h"

#include <limits>
#include <type_traits>

#include "engine/record/type_info_of.h"
#include "game/simulation/task_storage_port.h"
#include "game/task/task_kinds.h"
#include "game/task/task_manager.h"
#include "game/task/task_storage.h"
#include "game/world/tilemap.h"
#include "json/json_record.h"
#include "targets/server/database/db_stored_members.h"
#include "targets/server/database/persistence_port.h"
#include "targets/server/database/specialization_port.h"

namespace {

void set_header(Task& task, const Db_Task_Row& row) {
    task.id = row.id;
    task.owner_id = row.owner_id;
    task.parent_id = row.parent_id;
    task.assigned_elf_id = row.assigned_elf_id;
    task.state = row.state;
    task.location = row.location;
}

// The task id counter never hands out a restored id again. An id no counter can pass is left alone
// (the restore does not inject such a row).
void note_loaded_task_id(task_id id) {
    if (tilemap.ids == nullptr || id.value >= static_cast<u64>(std::numeric_limits<s64>::max())) return;
    raise_id_counter_past(tilemap.ids->next_task_id, id.value);
}

// The craft kinds keep their product by record name in a record of their own.
template <class K>
bool apply_craft_data(K& task, std::string_view data) {
    if constexpr (std::is_same_v<K, CraftTask>) {
        return crafttask_apply_specialization_from_json(task, data);
    } else {
        return crafthaultask_apply_specialization_from_json(task, data);
    }
}

template <class K>
constexpr bool is_craft_kind = std::is_same_v<K, CraftTask> || std::is_same_v<K, CraftHaulTask>;

// The kind's defaults with the stored members of the text; false when the text does not read.
template <class K>
bool read_new(K& record, std::string_view data) {
    if (data.empty()) return true;
    if constexpr (is_craft_kind<K>) {
        return apply_craft_data(record, data);
    } else {
        JsonRead<K> read = json_parse_string<K>(data);
        if (!read.ok) return false;
        copy_stored_members(record, read.value);
        return true;
    }
}

// The live task's values with those the text names; false when the text does not read. A base
// member the text names is put back: the row's columns and the live task decide those.
template <class K>
bool read_over(K& copy, std::string_view data) {
    if (data.empty()) return true;
    if constexpr (is_craft_kind<K>) {
        return apply_craft_data(copy, data);
    } else {
        const Task base = copy;
        if (!json_parse_string_into(data, &copy, type_info_of<K>(), JsonReadOptions{})) return false;
        static_cast<Task&>(copy) = base;
        return true;
    }
}

template <class K>
Task* inject_of_kind(TaskManager& manager, const Db_Task_Row& row) {
    K record{};
    if (!read_new(record, row.data)) return nullptr;
    set_header(record, row);
    clear_injected_task_runtime_fields(&record);
    task_storage_add(*manager.tasks, std::move(record));
    note_loaded_task_id(row.id);
    Task* stored = find_task_in_storage_by_id(*manager.tasks, row.id);
    if (stored != nullptr) task_persistence_mark_saved(*stored);
    return stored;
}

template <class K>
bool apply_of_kind(Task& live, const Db_Task_Row& row) {
    K copy = static_cast<const K&>(live);
    if (!read_over(copy, row.data)) return false;
    // The storage indexes a stored task by its target, which therefore never changes in place.
    if (task_target_of(copy) != task_target_of(live)) return false;
    set_header(copy, row);
    clear_injected_task_runtime_fields(&copy);
    static_cast<K&>(live) = std::move(copy);
    task_persistence_mark_saved(live);
    return true;
}

}  // namespace

Task* db_inject_task(TaskManager& manager, const Db_Task_Row& row) {
    if (manager.tasks == nullptr) return nullptr;
    Task* stored = nullptr;
    visit_kind(TaskKinds{}, to_underlying(row.kind),
               [&]<class K>(Tag<K>) { stored = inject_of_kind<K>(manager, row); });
    return stored;
}

bool db_apply_task_to_existing(const Db_Task_Row& row) {
    Task* live = get_task(row.id);
    if (live == nullptr || live->task_type != row.kind) return false;
    bool applied = false;
    visit_kind(TaskKinds{}, to_underlying(row.kind), [&]<class K>(Tag<K>) { applied = apply_of_kind<K>(*live, row); });
    return applied;
}
