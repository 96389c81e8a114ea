// Elf sleep: the beds' sleeping claims and the start of a sleep. An elf sleeps in a bed of its
// owner; `elf_start_sleep` picks the nearest free bed it can reach, claims it and gives the elf a
// sleep task. The claim (`Bed::sleeping_elf_id`) lives only in memory: nothing about it is
// journalled. A claim is live only while its elf exists, is not destroyed and runs a sleep task
// for exactly that bed and elf; any other claim is stale and cleared when next examined.
//
// Threads: the search and the start run on the main thread outside the window; keeping a claim runs
// on the sleeping elf's chunk-group thread; releases run wherever a sleep task ends.
#pragma once

#include "game/object/ids.h"

struct Bed;
struct Elf;
struct SleepTask;

// Whether one of the bed tile's four side neighbours is traversable.
bool sleep_bed_has_access_tile(const Bed* bed);
// Whether the bed's claim is live; a stale claim is cleared.
bool sleep_bed_claim_is_live(Bed* bed);
// The nearest bed available to the elf (ties to the smaller id), or null.
Bed* find_available_sleep_bed(const Elf* elf);
// Claims a bed and creates, journals and assigns a sleep task for an elf without a task; false,
// with no claim left, when there is no owner, no bed or no task.
bool elf_start_sleep(Elf* elf);
// Keeps the claim of a running sleep task: true while its bed stands, is the elf's owner's and is
// not held live by another elf (a freed bed is claimed again).
bool sleep_task_ensure_bed_claim(SleepTask* task, Elf* elf);
// Frees the bed when the elf holds it, or whoever holds it when `elf` is 0.
void release_bed_sleep_claim(block_id bed, entity_id elf);
