#include "targets/server/database/db_task_injectors.h"

#include <limits>
#include <type_traits>

#include "engine/record/type_info_of.h"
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

}  // namespace

Task* db_inject_task(TaskManager& manager, const Db_Task_Row& row) {
    if (manager.tasks == nullptr) return nullptr;
    Task* stored = nullptr;
    visit_kind(TaskKinds{}, to_underlying(row.kind),
               [&]<class K>(Tag<K>) { stored = inject_of_kind<K>(manager, row); });
    return stored;
}
