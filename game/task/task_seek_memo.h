// TaskSeekMemo: what an idle elf worker's last scan of its owner's queue learned about the roots it
// passed over, so that the next seek visits only the roots whose answer may have changed since. It
// lives in the elf record and belongs to whoever may touch the elf (its group's thread under the
// world mutex, the main thread outside the window).
//
// What a memo says, read at `offer_revision` and `traversal_revision`: every root of the queue would
// be passed over by this elf, touching nothing, until its tree's offer changes, a root listed in
// `waits` only until the earliest `until` listed for it, and a root listed in `routeless` only
// until a way opens. A scan that took a task did not come to the roots after it: its memo is
// marked `took`, and then only the roots listed in `passed` are known, every other root is to be
// visited. Listing a root more often, or earlier, than needed only costs a visit.
//
// What must stay true: a memo is kept only for a scan whose every outcome depended on nothing but
// what is recorded here, and every change that could make one of those outcomes differ moves one
// of the recorded revisions, moves the elf, comes after an `until` of the root, or is listed among
// the storage's changes. Any doubt leaves the memo empty, which only costs a scan.
#pragma once

#include <limits>
#include <vector>

#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/object/ids.h"

// A root passed over until `until` (simulation seconds); minus infinity: to visit at the next seek.
struct TaskSeekWait {
    f64 until = -std::numeric_limits<f64>::infinity();
    task_id root{};
};

// Orders `TaskSeekMemo::waits` as a heap whose front ends first (std::push_heap and the like).
struct TaskSeekWaitEndsLater {
    bool operator()(const TaskSeekWait& a, const TaskSeekWait& b) const { return a.until > b.until; }
};

struct TaskSeekMemo {
    u64 offer_revision = 0;      // the owner's task storage's, read before the scan; 0 for no memo
    u64 traversal_revision = 0;  // `chunk_traversal_revision()`, read before the scan
    player_id owner{};
    world_pos p{};                    // the elf's position: routes from its chunk, a tree's reach
    std::vector<TaskSeekWait> waits;  // a heap by `TaskSeekWaitEndsLater`; a root may stand more than once
    // Sorted: the roots passed over for want of a route, which only a way opening gives (a way closing
    // never makes a missing route appear).
    std::vector<task_id> routeless;
    // The scan took a task; sorted: the roots it (or the memo it followed) passed over. A worker
    // whose task fails where it stands seeks again at once, and would otherwise list all the
    // roots it did not come to, a whole queue at every failure.
    bool took = false;
    std::vector<task_id> passed;
};
