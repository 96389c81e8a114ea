// Task: the header that every task kind begins with, one piece of work that a player's elf
// workers can take on. A player's tasks form trees: a root with an ordered list of children, the
// children carried out first, in order, and the root last. Tasks are created on the main thread;
// the chunk-group threads read and change them (assignment, start, completion) through the
// player's task manager, which is what must make that safe.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include <boost/describe/enum.hpp>

#include "engine/record/describe.h"
#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/item/item.h"
#include "game/object/ids.h"
#include "game/object/object.h"

// COMPLETED and CANCELLED are final: the record lingers only until its destroy has been sent and
// its row deleted.
enum class TASK_STATE : u8 {
    NONE = 0,  // a record that has only its defaults
    QUEUED = 1,
    ASSIGNED = 2,  // given to an elf worker that has not started it
    RUNNING = 3,
    COMPLETED = 4,
    CANCELLED = 5,
};
BOOST_DESCRIBE_ENUM(TASK_STATE, NONE, QUEUED, ASSIGNED, RUNNING, COMPLETED, CANCELLED)

// The progress of a haul kind; back to START whenever the carried or reserved stack is released
// or delivered.
enum class HAUL_STATE : u8 {
    START = 0,     // nothing picked up
    GRABBING = 1,  // going to the item
    HAULING = 2,   // carrying it
};
BOOST_DESCRIBE_ENUM(HAUL_STATE, START, GRABBING, HAULING)

enum class TASK_TOOL_REQUIREMENT : u8 {
    NONE = 0,      // the work uses no tool
    OPTIONAL = 1,  // a suitable free tool is claimed when there is one
    REQUIRED = 2,  // the task is only taken with a tool
};
BOOST_DESCRIBE_ENUM(TASK_TOOL_REQUIREMENT, NONE, OPTIONAL, REQUIRED)

struct TaskToolSpec {
    TOOL_ACTION action = TOOL_ACTION::NONE;
    TASK_TOOL_REQUIREMENT requirement = TASK_TOOL_REQUIREMENT::NONE;
    s32 minimum_power = 0;  // the least tool power that serves
};
constexpr auto describe(Tag<TaskToolSpec>) {
    return record("TaskToolSpec", member("action", &TaskToolSpec::action),
                  member("requirement", &TaskToolSpec::requirement),
                  member("minimum_power", &TaskToolSpec::minimum_power));
}

// Until `retry_at` (monotonic seconds since start-up) seeking does not offer the task to that elf.
struct TaskAssignmentRetry {
    entity_id elf_id{};
    f64 retry_at = 0.0;
};
constexpr auto describe(Tag<TaskAssignmentRetry>) {
    return record("TaskAssignmentRetry", member("elf_id", &TaskAssignmentRetry::elf_id),
                  member("retry_at", &TaskAssignmentRetry::retry_at));
}

inline constexpr std::size_t task_assignment_retry_limit = 8;

// The members after `location` are runtime state only: never sent, never stored.
struct Task : Object {
    TASK_TYPE task_type = TASK_TYPE::NONE;  // NONE only in a bare header
    task_id id{};
    player_id owner_id{};  // whose task manager holds it; a child's is its root's
    task_id parent_id{};   // 0 for a root
    entity_id assigned_elf_id{};
    TASK_STATE state = TASK_STATE::NONE;
    u64 revision = 0;               // 1 from creation on; never 0 once journalled
    std::vector<task_id> children;  // carried out in this order
    world_tile location{};
    TaskToolSpec tool{};
    item_id claimed_tool_id{};  // the tool stack seeking reserved for this task
    bool walk_failed = false;
    f64 next_assignment_attempt_time = 0.0;  // monotonic seconds before which seeking passes it over
    std::array<TaskAssignmentRetry, task_assignment_retry_limit> assignment_retries{};

    constexpr Task() : Object(OBJECT_TYPE::TASK) {}

protected:
    // A kind's defaults: the header defaults with the kind's own tag.
    constexpr explicit Task(TASK_TYPE kind) : Object(OBJECT_TYPE::TASK), task_type(kind) {}
};
constexpr auto describe(Tag<Task>) {
    return record("Task", notes(Storage, "GeneratedStorage", StorageAdd, FindById, "RemoveById", Replicate, Persist),
                  base<Object>("object"), member("task_type", &Task::task_type, JsonIgnore), member("id", &Task::id),
                  member("owner_id", &Task::owner_id), member("parent_id", &Task::parent_id),
                  member("assigned_elf_id", &Task::assigned_elf_id), member("state", &Task::state),
                  member("revision", &Task::revision, NoNetworking, JsonIgnore), member("children", &Task::children),
                  member("location", &Task::location), member("tool", &Task::tool, NoNetworking, JsonIgnore),
                  member("claimed_tool_id", &Task::claimed_tool_id, NoNetworking, JsonIgnore),
                  member("walk_failed", &Task::walk_failed, NoNetworking, JsonIgnore),
                  member("next_assignment_attempt_time", &Task::next_assignment_attempt_time, NoNetworking, JsonIgnore),
                  member("assignment_retries", &Task::assignment_retries, NoNetworking, JsonIgnore));
}

// QUEUED, ASSIGNED or RUNNING; false for the final states, NONE and null.
bool task_is_active(const Task* task);
// Whether the id stands in the task's children; false for null.
bool task_has_child(const Task* task, task_id child);
// The kind's record name ("BuildTask" ... "SleepTask"); empty for NONE and any other value.
std::string_view task_type_name(TASK_TYPE kind);
// 0 to 15 give BUILDTASK to SLEEPTASK; anything else NONE.
TASK_TYPE task_type_from_index(s64 index);
