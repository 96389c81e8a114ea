#include "game/task/task_cdos.h"

#include "game/object/cdo_registry.h"
#include "game/task/task_kinds.h"

namespace {

CdoRegistry<TASK_TYPE, Task, TaskKinds::count> registry;

}  // namespace

void register_task_cdos() {
    if (!begin_cdo_registry(registry)) return;
    store_cdos(registry, TaskKinds{});
}

const Task* task_cdo(TASK_TYPE kind) {
    register_task_cdos();
    return cdo_registry_slot(registry, kind);
}

const Task* task_cdo(const TypeInfo* type) {
    return task_cdo(task_type_from_type(type));
}
