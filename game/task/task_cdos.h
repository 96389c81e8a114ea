// The task templates: the class default objects of the task kinds, one per TASK_TYPE value.
// Nothing reads them yet; their files are kept so that an installation holds the full set. Filled
// once on the main thread during start-up, read-only afterwards by any thread.
#pragma once

#include "game/object/object.h"

struct Task;

// Fills the registry the first time, reading (or writing) the kinds' files in TASK_TYPE order.
void register_task_cdos();

// The kind's template, or none for NONE and for a type outside the family (the bare Task
// included). A template is only read or copied, never changed; it is of its kind's own record
// type, reached through its Task.
const Task* task_cdo(TASK_TYPE kind);
const Task* task_cdo(const TypeInfo* type);
