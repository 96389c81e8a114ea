#include "game/simulation/task_storage_port.h"

#include "game/task/task_storage.h"

Task* get_task(task_id id) {
    TaskStorage* storage = task_storage_holding(id);
    return storage == nullptr ? nullptr : find_task_in_storage_by_id(*storage, id);
}
