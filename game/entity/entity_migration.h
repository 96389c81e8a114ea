// Entity migration: once per frame, between ticks, the entities that ended a tick standing in a
// chunk of another group move, with the item stacks they hold, into that group. The record is
// relocated whole (id, state, behaviour tree, path, task) and nothing is journalled.
//
// Threads: main thread, while every group thread waits at the start barrier.
#pragma once

struct ChunkGroup;

// Moves out of the group every live entity, cows, then elf workers, then pigs, each in storage
// order, that stands in a grouped chunk of another group. An entity whose move is refused (a
// slot without a stack, a stack without a place, a live entity with its id in the target, a
// stack that will not move) stays in this group together with all its stacks.
void migrate_entities_out(ChunkGroup& group);
