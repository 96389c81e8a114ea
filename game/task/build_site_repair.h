// Build-site repair: after a chunk is hydrated from its stored rows, every block still BUILDING is
// brought to a consistent task tree in its owner's task manager. A build that is in fact finished
// loses its BUILDING state; a missing BuildTask (or, for unsown wheat, SowTask) is made again; a
// block that still lacks materials gets its one BuildsiteHaulTask child (an orphaned one is linked
// back); hauls that are no longer needed are cancelled. Also the constructors of the build tree and
// the repeat rule of a finished build-site haul, which goes back to QUEUED until its block needs
// nothing more.
//
// Threads: the repair and the constructors on the main thread outside the chunk-group window; the
// repeat on the chunk-group thread of the elf that finished the haul, under the world mutex.
#pragma once

#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/object/ids.h"

struct Block;
struct BuildTask;
struct BuildsiteHaulTask;
struct Chunk;
struct Task;
struct TaskManager;

// Repairs every live block of the chunk; returns how many were repaired (0 for null).
s64 repair_build_tasks_for_chunk(Chunk* chunk);
// Repairs one BUILDING block that has an owner; true when something changed (and was journalled).
bool repair_build_task_for_block(Block* block);

// A new BuildTask root for the block, with its build-site haul child when `needs_materials`; null
// when the root cannot be stored. Journals nothing.
BuildTask* add_build_task(TaskManager* manager, world_tile location, block_id block, player_id owner,
                          bool needs_materials);
// A new BuildsiteHaulTask child of the build task, at its tile and for its block; null for null or
// when it cannot be stored. Journals nothing.
BuildsiteHaulTask* add_buildsite_haul_task(TaskManager* manager, BuildTask* build);
// The first active haul child of the build task for its block and tile (further ones are logged as
// duplicates); else an active stored haul that names the build task as parent, linked back into its
// children (journalled); null when there is none.
BuildsiteHaulTask* find_or_relink_active_buildsite_haul_task(TaskManager* manager, BuildTask* build);
// Cancels, each alone, the active hauls of the build task (children and orphans); returns how many.
s64 cancel_redundant_buildsite_haul_tasks(TaskManager* manager, BuildTask* build);
// Asked first when a task completes: a build-site haul whose block still needs materials is put
// back to QUEUED, its elf freed to seek; true when that happened.
bool repeat_buildsite_haul_if_needed(Task* task, entity_id elf);

// Whether any needed-material entry names an item kind with an amount above 0; false for null.
bool block_needs_materials(const Block* block);
