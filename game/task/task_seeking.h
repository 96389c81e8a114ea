// Task seeking: an idle elf worker looks for work in its owner's root queue, front to back, takes
// the next subtask of each tree, checks that the elf may take it now (timetable, delays, the elf's
// own back-off, reachability, a tree within reach, the tool and the goods it needs) and assigns the
// first that passes. Seeking keeps no state of its own: delays, back-offs, claims and found goods
// live in the tasks, and the only priority is the order of the queue.
//
// Times here are simulation seconds (game/world/simulation_time.h), not world-clock time.
//
// Threads: the main thread outside the chunk-group window, and a chunk-group thread under the world
// mutex (after its elf's task ended, or when a felled tree yields logs).
#pragma once

#include "engine/types.h"
#include "game/object/ids.h"

struct Elf;
struct Task;

// The task-wide delay after a failed preparation, and the per-elf back-offs.
inline constexpr f64 task_assignment_delay_s = 10.0;
inline constexpr f64 task_no_route_retry_s = 1.0;
inline constexpr f64 task_failed_run_retry_s = 10.0;
// An elf worker takes a tree within this many tiles, the distance measured to the tile's corner.
inline constexpr f64 woodcut_reach_tiles = 128.0;

// Finds and assigns at most one task to an elf that has none. A dying or destroyed elf, or one whose
// owner has no task manager or whose timetable does not say WORK now, seeks nothing.
void elf_seek_task(Elf* elf);

// This elf may not take this task before now + delay: its own slot of the task's eight is updated,
// else an empty one is taken, else the one that frees first. Null or elf 0 does nothing.
void task_set_assignment_retry(Task* task, entity_id elf, f64 now, f64 delay);
// Whether a back-off of this elf on this task is still running at `now`.
bool task_elf_retry_pending(const Task* task, entity_id elf, f64 now);
// No elf worker takes the task for the next 10 s.
void task_delay_next_assignment(Task* task, f64 now);
// Whether a route over generated chunks joins the elf's chunk to the chunk of the task's location.
bool task_has_generated_chunk_route(const Task* task, const Elf* elf);
