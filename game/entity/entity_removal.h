// Entity removal: an entity whose destroy has been sent and whose stored row is gone leaves its
// group's storage and the world's entity table for good.
//
// Threads: main thread, outside the chunk-group window.
#pragma once

#include "game/object/ids.h"

struct ChunkGroup;

// The record removed is the destroyed one with that id when there is one (a live entity may share
// its id), else the first. Drops the live stacks it still holds on its tile (a starved elf worker's axe: a stack
// whose owner is gone would fail the pool's next validation), then removes the record from the
// group's storage and, when no other record there has its id, the id's entry in the entity table
// if it names this group. False when the group stores no entity with that id, and when a held
// stack could not be dropped (logged; the entity stays for a later try, holding what is left).
bool remove_entity_from_group(ChunkGroup& group, entity_id id);
