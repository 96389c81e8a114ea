// The start-up restore of db_task_rows.h: the rules by state, the injection, the linking of each
// tree in stored order and the re-write of the tasks that were queued again.
#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "engine/format.h"
#include "engine/log.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/simulation/task_storage_port.h"
#include "game/task/task.h"
#include "game/task/task_manager.h"
#include "game/task/task_storage.h"
#include "targets/server/database/db_connection.h"
#include "targets/server/database/db_query_log.h"
#include "targets/server/database/db_statement.h"
#include "targets/server/database/db_task_injectors.h"
#include "targets/server/database/db_task_rows.h"
#include "targets/server/database/db_type_registry.h"
#include "targets/server/database/persistence_port.h"

namespace {

constexpr const char* read_tasks_sql =
    "SELECT id, task_type, owner_id, parent_id, assigned_elf_id, state, location_x, location_y, order_index, "
    "data::text AS data FROM tasks ORDER BY owner_id, COALESCE(parent_id, 0), order_index, id";

struct Task_Columns {
    s32 id, task_type, owner_id, parent_id, assigned_elf_id, state, location_x, location_y, data;
};

std::optional<Task_Columns> task_columns(const PGresult* result) {
    const char* names[] = {"id",    "task_type",  "owner_id",   "parent_id", "assigned_elf_id",
                           "state", "location_x", "location_y", "data"};
    s32 found[9];
    for (std::size_t i = 0; i < 9; ++i) {
        std::optional<s32> column = db_column(result, names[i]);
        if (!column) return std::nullopt;
        found[i] = *column;
    }
    return Task_Columns{found[0], found[1], found[2], found[3], found[4], found[5], found[6], found[7], found[8]};
}

struct Decoded_Task {
    Db_Task_Row row;
    s64 type_id = 0;
};

bool is_countable_id(s64 id) {
    return id > 0 && id < std::numeric_limits<s64>::max();
}

// None for a row whose values the server never writes: an id, owner, parent or elf worker that is
// no id a counter hands out, a state beyond a byte. NULL parent and elf worker read as 0.
std::optional<Decoded_Task> decode_task_row(const PGresult* result, s32 row, const Task_Columns& c) {
    auto cell = [&](s32 column) { return db_binary_integer(result, row, column); };
    auto optional_cell = [&](s32 column) {
        return db_is_null(result, row, column) ? std::optional<s64>(0) : cell(column);
    };
    auto id = cell(c.id), type_id = cell(c.task_type), owner = cell(c.owner_id), state = cell(c.state);
    auto parent = optional_cell(c.parent_id), elf = optional_cell(c.assigned_elf_id);
    auto x = cell(c.location_x), y = cell(c.location_y);
    if (!id || !type_id || !owner || !parent || !elf || !state || !x || !y) return std::nullopt;
    if (!is_countable_id(*id) || *owner < 0 || *parent < 0 || *elf < 0) return std::nullopt;
    if (*state < 0 || *state > std::numeric_limits<u8>::max()) return std::nullopt;
    Decoded_Task decoded;
    decoded.type_id = *type_id;
    decoded.row.kind = db_task_type_from_id(*type_id);
    decoded.row.id = task_id{static_cast<u64>(*id)};
    decoded.row.owner_id = player_id{static_cast<u64>(*owner)};
    decoded.row.parent_id = task_id{static_cast<u64>(*parent)};
    decoded.row.assigned_elf_id = entity_id{static_cast<u64>(*elf)};
    decoded.row.state = static_cast<TASK_STATE>(*state);
    decoded.row.location = {*x, *y};
    decoded.row.data = db_text_value(result, row, c.data);
    return decoded;
}

TaskManager* manager_of(player_id owner) {
    Player* player = get_player(owner);
    return player == nullptr ? nullptr : player->task_manager.get();
}

struct Restore_Entry {
    task_id id{};
    player_id owner_id{};
    task_id parent_id{};
    bool requeued = false;
};

struct Restore {
    Db_Connection& connection;
    s64 loaded = 0;
    s64 skipped = 0;
    s64 requeued = 0;
    std::vector<Restore_Entry> entries;
};

// The rules by state, first match decides; a surviving row is injected.
void restore_row(Restore& restore, Decoded_Task decoded) {
    Db_Task_Row& row = decoded.row;
    if (row.kind == TASK_TYPE::NONE) {
        log_warning(TASKS, "read.tasks: task % has unknown task_type id=%; skipping.", row.id, decoded.type_id);
        ++restore.skipped;
        return;
    }
    const std::string_view kind = db_task_type_name(row.kind);
    TaskManager* manager = manager_of(row.owner_id);
    if (manager == nullptr || manager->tasks == nullptr) {
        log_warning(TASKS, "read.tasks: task % type=% has missing owner %; skipping.", row.id, kind, row.owner_id);
        ++restore.skipped;
        return;
    }
    if (row.state == TASK_STATE::COMPLETED || row.state == TASK_STATE::CANCELLED) {
        log_warning(TASKS, "read.tasks: deleting inactive persisted task % type=% state=%.", row.id, kind, row.state);
        db_delete_task(restore.connection, row.id);
        ++restore.skipped;
        return;
    }
    bool requeued = false;
    if (row.state == TASK_STATE::ASSIGNED || row.state == TASK_STATE::RUNNING) {
        log_info(TASKS, "read.tasks: requeue task % type=% from state=% assigned_elf=%", row.id, kind, row.state,
                 row.assigned_elf_id);
        row.state = TASK_STATE::QUEUED;
        row.assigned_elf_id = entity_id{};
        requeued = true;
        ++restore.requeued;
    } else if (row.state != TASK_STATE::QUEUED) {
        log_warning(TASKS, "read.tasks: task % type=% has invalid active state=%; skipping.", row.id, kind, row.state);
        ++restore.skipped;
        return;
    }
    // A second record under one id would make every lookup of it ambiguous.
    if (get_task(row.id) != nullptr) {
        log_warning(TASKS, "read.tasks: task % type=% is already restored; skipping.", row.id, kind);
        ++restore.skipped;
        return;
    }
    if (db_inject_task(*manager, row) == nullptr) {
        log_warning(TASKS, "read.tasks: invalid subtype JSON for task % type=%; skipping.", row.id, kind);
        ++restore.skipped;
        return;
    }
    restore.entries.push_back({row.id, row.owner_id, row.parent_id, requeued});
    ++restore.loaded;
}

// Why a restored task cannot stand where its row puts it.
enum class Tree_Fault : u8 { none, cycle, foreign_parent, below_set_aside };

// Takes the task out of memory and the counts; its row stays in the table, to be met again at the
// next start, and its id stays counted past (the id watermark reads the table).
void set_aside(Restore& restore, const Restore_Entry& entry, Tree_Fault fault, player_id parent_owner) {
    TaskManager* manager = manager_of(entry.owner_id);
    if (get_task(entry.id) == nullptr || manager == nullptr || manager->tasks == nullptr) return;
    switch (fault) {
        case Tree_Fault::cycle:
            log_warning(TASKS, "read.tasks: task % parent_id=% leads back to the task; setting aside.", entry.id,
                        entry.parent_id);
            break;
        case Tree_Fault::foreign_parent:
            log_warning(TASKS, "read.tasks: task % parent_id=% is a task of player %, not of owner %; setting aside.",
                        entry.id, entry.parent_id, parent_owner, entry.owner_id);
            break;
        default:
            log_warning(TASKS, "read.tasks: task % parent_id=% is set aside; setting aside.", entry.id,
                        entry.parent_id);
            break;
    }
    remove_task_from_storage(*manager->tasks, entry.id);
    remove_task_persistence_state(entry.id);
    --restore.loaded;
    ++restore.skipped;
}

// A tree is walked from its root down, so a parent chain that comes back to a task would have every
// walk (a cancel, a seek, a completion) go round without end, and a parent of another player's
// would tie one player's work into another's manager. Each restored task's chain of restored
// parents is followed once; a chain that loops sets its loop aside, one that reaches another
// player's task sets aside the task below that parent, and every task below one set aside goes
// with it. A parent that was not restored is left to the linking, which deletes the child.
void set_aside_unsound_trees(Restore& restore) {
    const std::vector<Restore_Entry>& entries = restore.entries;
    boost::unordered_flat_map<u64, std::size_t> index_of;
    for (std::size_t i = 0; i < entries.size(); ++i) index_of.emplace(entries[i].id.value, i);
    enum class Mark : u8 { unseen, on_path, sound, set_aside };
    std::vector<Mark> marks(entries.size(), Mark::unseen);
    std::vector<Tree_Fault> faults(entries.size(), Tree_Fault::none);
    std::vector<std::size_t> path;
    for (std::size_t start = 0; start < entries.size(); ++start) {
        path.clear();
        std::size_t at = start;
        Mark verdict = Mark::sound;
        while (true) {
            if (marks[at] == Mark::sound || marks[at] == Mark::set_aside) {
                verdict = marks[at];
                break;
            }
            if (marks[at] == Mark::on_path) {
                for (auto member = std::ranges::find(path, at); member != path.end(); ++member) {
                    marks[*member] = Mark::set_aside;
                    faults[*member] = Tree_Fault::cycle;
                }
                verdict = Mark::set_aside;
                break;
            }
            marks[at] = Mark::on_path;
            path.push_back(at);
            const auto parent = index_of.find(entries[at].parent_id.value);
            if (!entries[at].parent_id || parent == index_of.end()) break;
            if (entries[parent->second].owner_id != entries[at].owner_id) {
                marks[at] = Mark::set_aside;
                faults[at] = Tree_Fault::foreign_parent;
                verdict = Mark::set_aside;
                break;
            }
            at = parent->second;
        }
        for (const std::size_t member : path) {
            if (marks[member] != Mark::on_path) continue;
            marks[member] = verdict;
            if (verdict == Mark::set_aside) faults[member] = Tree_Fault::below_set_aside;
        }
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (marks[i] != Mark::set_aside) continue;
        const auto parent = index_of.find(entries[i].parent_id.value);
        const player_id parent_owner = parent == index_of.end() ? player_id{} : entries[parent->second].owner_id;
        set_aside(restore, entries[i], faults[i], parent_owner);
    }
}

// Rows come ordered by owner, then parent (roots first), then order index, then id, so each root
// queue and each children list receives its members in stored order. A child whose parent is not
// restored is deleted, row and task; its own children meet the same fate when their turn comes.
void link_trees(Restore& restore) {
    for (const Restore_Entry& entry : restore.entries) {
        Task* task = get_task(entry.id);
        TaskManager* manager = manager_of(entry.owner_id);
        if (task == nullptr || manager == nullptr || manager->tasks == nullptr) continue;
        if (!entry.parent_id) {
            manager->taskqueue.push_back(entry.id);
            continue;
        }
        if (Task* parent = get_task(entry.parent_id)) {
            parent->children.push_back(entry.id);
            continue;
        }
        log_warning(TASKS, "read.tasks: task % missing parent %; deleting row.", entry.id, entry.parent_id);
        db_delete_task(restore.connection, entry.id);
        remove_task_from_storage(*manager->tasks, entry.id);
        remove_task_persistence_state(entry.id);
        --restore.loaded;
        ++restore.skipped;
    }
}

void store_requeued(Restore& restore) {
    for (const Restore_Entry& entry : restore.entries) {
        if (!entry.requeued) continue;
        const Task* task = get_task(entry.id);
        if (task == nullptr) continue;
        Db_Status status = db_upsert_task(restore.connection, task);
        if (!status.ok) log_warning(TASKS, "read.tasks: failed to persist requeued task %: %", entry.id, status.error);
    }
}

}  // namespace

Db_Task_Restore db_read_tasks(Db_Connection& connection) {
    const f64 start = db_log_begin("read", "tasks", read_tasks_sql, "");
    Db_Result result = db_exec_params(connection, read_tasks_sql, Db_Params{}, db_binary_results);
    Db_Status status = db_result_ok(result.get(), PGRES_TUPLES_OK, "read", "tasks");
    if (!status.ok) return {std::move(status), 0};
    Restore restore{connection, 0, 0, 0, {}};
    const s32 rows = PQntuples(result.get());
    std::optional<Task_Columns> columns = task_columns(result.get());
    for (s32 row = 0; columns && row < rows; ++row) {
        std::optional<Decoded_Task> decoded = decode_task_row(result.get(), row, *columns);
        if (!decoded) {
            log_warning(TASKS, "read.tasks: row % holds values outside their fields; skipping.", row);
            ++restore.skipped;
            continue;
        }
        restore_row(restore, *decoded);
    }
    result.reset();
    set_aside_unsound_trees(restore);
    link_trees(restore);
    store_requeued(restore);
    db_log_finish("read", "tasks", start, rows,
                  format("loaded=% skipped=% requeued=%", restore.loaded, restore.skipped, restore.requeued));
    log_info(TASKS, "Loaded % active tasks from the database (% skipped, % requeued).", restore.loaded, restore.skipped,
             restore.requeued);
    return {Db_Status::success(), restore.loaded};
}
