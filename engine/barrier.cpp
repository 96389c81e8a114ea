#include "engine/barrier.h"

#include "engine/assert.h"

namespace {

// The last arrival releases everyone. A released thread cannot start the next passage's arrival
// before all have counted down in the second phase and been released together from `leave`, so the
// signals of one passage are always taken by that passage's participants.
void phase1(Barrier& barrier) {
    {
        std::lock_guard guard(barrier.mutex);
        barrier.count += 1;
        if (barrier.count == barrier.participants) barrier.arrive.release(barrier.participants);
    }
    barrier.arrive.acquire();
}

void phase2(Barrier& barrier) {
    {
        std::lock_guard guard(barrier.mutex);
        barrier.count -= 1;
        if (barrier.count == 0) barrier.leave.release(barrier.participants);
    }
    barrier.leave.acquire();
}

}  // namespace

void init_barrier(Barrier& barrier, s32 participants) {
    ASSERT(participants >= 1, "A barrier needs at least one participant, not %.", participants);
    std::lock_guard guard(barrier.mutex);
    ASSERT(barrier.count == 0, "Initialising a barrier that threads are passing.");
    barrier.participants = participants;
}

void wait(Barrier& barrier) {
    phase1(barrier);
    phase2(barrier);
}
