// The task storage port: how game code finds a task by id. A task lives in the task storage of its
// owner's task manager; the directory of task storages names the one that holds the id, and that
// storage's index finds the record. Task ids are unique across players, so which player is asked
// first does not change the answer.
//
// Threads: the caller's, the main thread and the chunk-group threads; a player's task storage is
// serialised by its callers (the world mutex inside the chunk-group window).
#pragma once

#include "game/object/ids.h"

struct Task;

// The task with that id, whatever its state; null when no player holds it.
Task* get_task(task_id id);
