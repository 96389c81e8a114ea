// HuntTargetCopy: what a hunter may read of an animal that another chunk group steps: its position
// and whether it may still be hunted, copied on the main thread before the start barrier. Inside
// the window the animal's own thread moves it and its group's hunters strike it, so a hunter of
// another group reads this copy, never the live record.
//
// Threads: `snapshot_hunt_targets` and `reset_hunt_targets` on the main thread outside the window;
// `find_hunt_target_copy` on the group threads inside it, which only read the table.
#pragma once

#include "engine/vector_math.h"
#include "game/object/ids.h"

struct HuntTargetCopy {
    world_pos p{};
    bool huntable = false;
    chunk_group_id group{};  // the group stepping the animal when the copy was taken
};

// Copies every animal that an active hunt task targets; the copies of the last frame go.
void snapshot_hunt_targets();
// The frame's copy of the animal; null when no hunt targeted it at the snapshot.
const HuntTargetCopy* find_hunt_target_copy(entity_id animal);
// Forgets every copy (world reset, tests).
void reset_hunt_targets();
