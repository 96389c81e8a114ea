// Task cancellation: ending a task without success. `task_cancel` takes the whole tree: it climbs
// to the root and cancels depth first, each task after its children, children in their order;
// every task gives back what it held, leaves its parent's children, becomes CANCELLED, frees its
// own elf worker (without seeking) and has its DESTROY journalled. At the end the one elf worker
// found for the tree seeks new work, once. A cancelled craft tree returns its craft order to the
// workshop's waiting orders, and a stockpile haul that never delivered frees its reserved slot.
//
// Threads: the main thread outside the chunk-group window (commands, timetables, repair), and the
// chunk-group thread of the elf whose task failed or who starved, under the world mutex.
#pragma once

#include <string_view>

#include "game/object/ids.h"

struct Task;

// Cancels the task's whole tree; `elf`, when not 0, is the worker known to be on the task.
void task_cancel(Task* task, std::string_view reason, entity_id elf);
// The worker behind task_cancel. `stay_in_subtree` keeps it from climbing to the parent (the
// repair cancels one redundant haul so); `fallback_elf` stands in when neither `elf` nor the task's
// own worker is set; `nested` marks a child's call inside a larger cancellation, which leaves the
// final seek to the top-level call.
void task_cancel_internal(Task* task, std::string_view reason, entity_id elf, bool stay_in_subtree,
                          entity_id fallback_elf, bool nested);
// Gives back what a task holds when it stops without success (cancelled, requeued or paused): its
// tool claim, a haul's stack, an exchange withdrawal's reservation, an eaten stack, a bed claim.
void task_cancel_payload(Task* task);
