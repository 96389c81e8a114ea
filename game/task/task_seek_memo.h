// TaskSeekMemo: what an idle elf worker's last scan of its owner's queue saw when it found nothing
// to take, so that the next seek can tell the same scan would find nothing again and skip it. It
// lives in the elf record and belongs to whoever may touch the elf (its group's thread under the
// world mutex, the main thread outside the window).
//
// What must stay true: a memo is kept only for a scan whose every outcome depended on nothing but
// what is recorded here, and every change that could make one of those outcomes differ moves one
// of the recorded revisions, moves the elf, or falls after `wake_at`. Any doubt leaves the memo
// empty, which only costs a scan.
#pragma once

#include <limits>
#include <vector>

#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/object/ids.h"

// Two kinds: a scan that found nothing (`took` false) stands for every root of the queue; a scan
// that took a task (`took` true) stands only for the roots it passed over before, in `passed`,
// sorted by id. The second lets an elf worker whose work failed at once, as one walled in does,
// seek again without visiting the roots it passed over a moment ago.
struct TaskSeekMemo {
    u64 offer_revision = 0;      // the owner's task storage's, read before the scan; 0 for no memo
    u64 traversal_revision = 0;  // `chunk_traversal_revision()`, read before the scan
    player_id owner{};
    world_pos p{};  // the elf's position: routes from its chunk, a tree's reach
    // The simulation second at which the first delay or back-off that passed a subtask over ends.
    f64 wake_at = std::numeric_limits<f64>::infinity();
    bool took = false;
    std::vector<task_id> passed;  // for `took`: the roots passed over, sorted
};
