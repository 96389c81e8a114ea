#include "game/task/task.h"

#include <algorithm>

#include "engine/record/type_info.h"

bool task_is_active(const Task* task) {
    if (task == nullptr) return false;
    return task->state == TASK_STATE::QUEUED || task->state == TASK_STATE::ASSIGNED ||
           task->state == TASK_STATE::RUNNING;
}

bool task_has_child(const Task* task, task_id child) {
    return task != nullptr && std::ranges::find(task->children, child) != task->children.end();
}

std::string_view task_type_name(TASK_TYPE kind) {
    const u8 value = to_underlying(kind);
    if (value == 0 || value > TASK_TYPE_COUNT) return {};
    return type_from_task_type(kind)->name;
}

TASK_TYPE task_type_from_index(s64 index) {
    if (index < 0 || index >= TASK_TYPE_COUNT) return TASK_TYPE::NONE;
    return static_cast<TASK_TYPE>(index + 1);
}
