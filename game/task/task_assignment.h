// Task assignment: the state changes between a task and the elf worker that takes it. A QUEUED task
// becomes ASSIGNED to one elf (a root leaves its owner's queue), RUNNING when the elf starts it;
// freeing the elf drops what it carries, makes it IDLE and may let it seek at once; a task whose
// walk failed goes back to the queue with a 10 s back-off for that elf.
//
// Invariants: a task ASSIGNED or RUNNING names its elf, and that elf is `assigned` with `taskid`
// the task's id; a QUEUED task names no elf.
//
// Threads: the main thread outside the chunk-group window, and the chunk-group thread of the elf
// under the world mutex.
#pragma once

#include "game/object/ids.h"

struct Elf;
struct Task;

// The task the elf still works on: it holds the id, and the task is active and names it; null
// otherwise. Asked after anything that let go of the world mutex (a path search), during which
// another group may have cancelled the task and freed the elf.
Task* elf_active_task(const Elf& elf, task_id task);
// Assigns a QUEUED task to the elf and journals both; false for null, a task not QUEUED, a dying
// or destroyed elf, and an eat or sleep task meant for another elf.
bool task_assign(Task* task, Elf* elf);
// ASSIGNED becomes RUNNING, journalled with the elf; any other state is left alone.
void task_start(Task* task);
// Frees the elf (`elf`, or the task's own when 0): its cargo but the equipped tool goes to the
// ground at its tile, it forgets its task and becomes IDLE; with `seek_next` it seeks at once, with
// `publish` its UPDATE is journalled afterwards. The task itself is not changed.
void task_clear_elf_assignment(Task* task, entity_id elf, bool seek_next, bool publish);
// Puts a failed task back to QUEUED (a root at the end of its queue) with what it held released and
// a 10 s back-off for the elf, then frees the elf, who seeks. False, nothing changed, for null and
// for the stockpile, build-site, craft and exchange haul kinds and the exchange withdrawal.
bool task_requeue_for_retry(Task* task, entity_id elf);
