// Task completion: how a task that an elf worker carried out ends well, and how a failed one is
// retried or cancelled. Ending a task gives back what it held (a claimed tool, a build-site log, a
// bed), takes it out of its parent's children, marks it COMPLETED, frees its elf worker (who seeks
// its next task at once) and journals the task's DESTROY; the record leaves the storage later, when
// the destroy has been persisted (task_remove_from_storage).
//
// Threads: the elf update on the chunk-group thread of the elf, under the world mutex, and the
// main thread outside the chunk-group window.
#pragma once

#include <string_view>

#include "game/object/ids.h"

struct Task;

// Completes the task for the elf worker that carried it out (0 when none is named). A build-site
// haul whose block still lacks materials is queued again instead. Null does nothing.
void task_complete(Task* task, entity_id elf);
// A failed walk of a kind that may be retried puts the task back into the queue with a 10 s
// back-off for that elf; any other failure cancels the whole tree with the reason. Null does
// nothing.
void finish_failed_task(Task* task, entity_id elf, std::string_view reason);

// Gives back what a completed task still holds: its tool claim, a build-site haul's log stack, a
// sleep task's bed claim.
void task_finalize_success_payload(Task* task);
// Journals the block that a completed build or sow task changed (a missing one is logged).
void task_checkpoint_completed_block(Task* task);
// Forgets the stack of a stockpile, craft or exchange haul once it has been handed over, so that a
// later cancellation leaves it where it is. Any other kind is a fatal assertion. Records nothing.
void task_mark_delivered_item(Task* task);
