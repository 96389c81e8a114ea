#include "targets/server/database/db_task_rows.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/format.h"
#include "engine/log.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/simulation/task_storage_port.h"
#include "game/task/task.h"
#include "game/task/task_manager.h"
#include "game/task/task_storage.h"
#include "targets/server/database/db_connection.h"
#include "targets/server/database/db_params.h"
#include "targets/server/database/db_query_log.h"
#include "targets/server/database/db_row_write.h"
#include "targets/server/database/db_task_injectors.h"
#include "targets/server/database/db_type_registry.h"
#include "targets/server/database/persistence_port.h"
#include "targets/server/database/specialization_port.h"

namespace {

constexpr const char* upsert_task_sql =
    "INSERT INTO tasks(id, task_type, owner_id, parent_id, assigned_elf_id, state, location_x, location_y, "
    "order_index, data) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10) ON CONFLICT (id) DO UPDATE SET task_type = "
    "EXCLUDED.task_type, owner_id = EXCLUDED.owner_id, parent_id = EXCLUDED.parent_id, assigned_elf_id = "
    "EXCLUDED.assigned_elf_id, state = EXCLUDED.state, location_x = EXCLUDED.location_x, location_y = "
    "EXCLUDED.location_y, order_index = EXCLUDED.order_index, data = EXCLUDED.data";
constexpr const char* delete_task_sql = "DELETE FROM tasks WHERE id = $1";
constexpr s64 context_preview_bytes = 64;

template <class Id>
s64 index_in(const std::vector<Id>& ids, Id id) {
    auto found = std::find(ids.begin(), ids.end(), id);
    return found == ids.end() ? 0 : static_cast<s64>(found - ids.begin());
}

TaskManager* manager_of(player_id owner) {
    Player* player = get_player(owner);
    return player == nullptr ? nullptr : player->task_manager.get();
}

// The task's place among its siblings, or in its owner's root queue; 0 when it is in neither. The
// restore links each tree in this order again.
s64 task_order_index(const Task& task) {
    if (task.parent_id) {
        const Task* parent = get_task(task.parent_id);
        return parent == nullptr ? 0 : index_in(parent->children, task.id);
    }
    const TaskManager* manager = manager_of(task.owner_id);
    return manager == nullptr ? 0 : index_in(manager->taskqueue, task.id);
}

void add_optional_id(Db_Params& params, u64 id) {
    if (id == 0) {
        params.add_null_int();
    } else {
        params.add_u64(id);
    }
}

Db_Status refuse(std::string error) {
    log_error(DATABASE, "%", error);
    return Db_Status::failure(std::move(error));
}

void log_blocking_failure(const Task& task, const std::string& data) {
    log_error(DATABASE,
              "upsert.tasks context id=% type=% owner=% parent=% assigned=% state=% location=% data_len=% data_hex=%",
              task.id, db_task_type_name(task.task_type), task.owner_id, task.parent_id, task.assigned_elf_id,
              task.state, task.location, static_cast<s64>(data.size()), db_hex_preview(data, context_preview_bytes));
}

}  // namespace

Db_Status db_upsert_task(Db_Connection& connection, const Task* task) {
    if (task == nullptr) return Db_Status::failure("upsert.tasks: null task");
    if (connection.pipeline_active && !connection.in_frame_flush()) {
        task_mark_db_dirty(task);
        return Db_Status::success();
    }
    const s64 type_id = db_task_type_id(task->task_type);
    if (type_id == 0) {
        return refuse(format("upsert.tasks: unknown task_type % (not seeded)", db_task_type_name(task->task_type)));
    }
    if (!task->owner_id) return refuse(format("upsert.tasks: task % has no owner_id", task->id));
    const s64 order = task_order_index(*task);
    const std::string data = task_specialization_to_json(*task);
    Db_Params params;
    params.add_id(task->id);
    params.add_s64(type_id);
    params.add_id(task->owner_id);
    add_optional_id(params, task->parent_id.value);
    add_optional_id(params, task->assigned_elf_id.value);
    params.add_u64(to_underlying(task->state));
    params.add_s64(task->location.x);
    params.add_s64(task->location.y);
    params.add_s64(order);
    params.add_text(data);
    const std::string summary = db_log_issue_wanted()
                                    ? format("id=% type=% owner=% parent=% state=% order=% data_len=%", task->id,
                                             db_task_type_name(task->task_type), task->owner_id, task->parent_id,
                                             task->state, order, static_cast<s64>(data.size()))
                                    : std::string{};
    const f64 start = db_log_begin("upsert", "tasks", upsert_task_sql, summary);
    // A refusal of the pipeline is logged there.
    const bool blocking = !connection.pipeline_active;
    Db_Status status =
        db_run_row_write(connection, {"upsert", "tasks", task->id.value, upsert_task_sql, 1, ""}, params, start);
    if (!status.ok && blocking) log_blocking_failure(*task, data);
    return status;
}

Db_Status db_delete_task(Db_Connection& connection, task_id id) {
    const std::string summary = db_log_issue_wanted() ? format("id=%", id) : std::string{};
    const f64 start = db_log_begin("delete", "tasks", delete_task_sql, summary);
    Db_Params params;
    params.add_id(id);
    return db_run_row_write(connection, {"delete", "tasks", id.value, delete_task_sql, -1, ""}, params, start);
}
