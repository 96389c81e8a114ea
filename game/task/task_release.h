// The release steps that ending, requeueing and seeking share: letting a claimed tool go, putting
// down or unreserving a task's stack, and journalling a stack whose state changed.
//
// Threads: the caller's (main thread, or a chunk-group thread under the world mutex).
#pragma once

#include "engine/vector_math.h"
#include "game/object/ids.h"

struct ItemStack;
struct Task;

// Unreserves the task's claimed tool when it is still live and RESERVED (journalled), then forgets
// the claim in any case. Null does nothing.
void task_release_tool_claim(Task* task);
// A carried stack is put on the ground at its carrier's tile (at `fallback` when the carrier is
// gone) and unreserved; a stack only reserved is unreserved and journalled; anything else is left
// alone.
void task_release_carried_or_reserved_item(item_id item, world_tile fallback);
// Raises the stack's revision and journals its ITEM UPDATE; a refused record is fatal. Null does
// nothing.
void publish_item_state_update(ItemStack* stack);
