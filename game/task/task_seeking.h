// Task seeking: an idle elf worker looks for work in its owner's root queue, front to back, takes
// the next subtask of each tree, checks that the elf may take it now (timetable, delays, the elf's
// own back-off, reachability, a tree within reach, the tool and the goods it needs) and assigns the
// first that passes. Delays, back-offs, claims and found goods live in the tasks, and the only
// priority is the order of the queue.
//
// An idle elf worker is asked to seek every frame, and a queue of thousands of roots that it
// cannot take costs a walk each time. So a scan leaves a memo in the elf (task_seek_memo.h) of the
// roots it passed over and until when, and the next seek, while the traversal revision and the elf's
// place stand, visits only the roots whose trees changed since (the task storage lists them) and
// those whose delay or back-off has ended; with none, it returns at once. It skips only visits that
// would pass a root over and change nothing, so the assignments and their order are those of
// scanning every time.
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
// else an empty one is taken, else the one that frees first; when that one's back-off still runs,
// the task is delayed for every elf until it would have ended. Null or elf 0 does nothing.
void task_set_assignment_retry(Task* task, entity_id elf, f64 now, f64 delay);
// The 1 s back-off of an elf that has no route to the task, in the same slot, except that it never
// takes the slot of another elf whose back-off still runs: with more than eight elf workers cut off
// from a task, their back-offs would push each other out at every scan and push out the 10 s
// back-off of an elf whose run of the task failed, which then took it again at once. An elf left
// without a slot is answered "no route" by the route memo at its next scan. Returns when the
// elf's back-off ends, or when the first slot frees if none was written; `now` for null or elf 0.
f64 task_set_no_route_retry(Task* task, entity_id elf, f64 now);
// Whether a back-off of this elf on this task is still running at `now`.
bool task_elf_retry_pending(const Task* task, entity_id elf, f64 now);
// No elf worker takes the task for the next 10 s.
void task_delay_next_assignment(Task* task, f64 now);
// Whether a route over generated chunks joins the elf's chunk to the chunk of the task's location.
bool task_has_generated_chunk_route(const Task* task, const Elf* elf);
