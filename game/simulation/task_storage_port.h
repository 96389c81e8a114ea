// The task storage port: how game code finds a task by id. A task lives in the task storage of its
// owner's task manager; the players are asked in the players table's order, each with one lookup in
// its storage's id index. Task ids are unique across players, so the order only decides the cost.
//
// Threads: the caller's, the main thread and the chunk-group threads; a player's task storage is
// serialised by its callers (the world mutex inside the chunk-group window).
#pragma once

#include "game/object/ids.h"

struct Task;

// The task with that id, whatever its state; null when no player holds it.
Task* get_task(task_id id);
