// Pausing a task at a timetable change: when an elf worker's activity changes while it holds a
// task that is not personal, the task goes back to the queue (QUEUED, no elf, no delay) and the
// elf becomes idle, so that whichever elf worker seeks next may resume it. A craft whose workshop
// is crafting, an exchange task and a haul carrying goods are left to finish.
//
// Threads: the main thread outside the window.
#pragma once

#include "game/object/ids.h"

struct Task;

// Whether the task may be interrupted now (true for null).
bool task_can_pause_for_schedule_transition(const Task* task);
// Interrupts the task for the elf whose timetable changed: its tree and path go, the task releases
// what it held and is queued again, the elf drops its cargo and becomes IDLE without seeking.
// False, nothing changed, for null or a task that may not be paused.
bool task_pause_for_schedule_transition(Task* task, entity_id elf);
