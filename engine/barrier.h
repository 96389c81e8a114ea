// A two-phase barrier: a fixed number of threads meet, nobody passes until all have arrived, and the
// same barrier serves the next meeting at once. The chunk groups meet the main thread on two of
// them each frame (start and end of a simulation step).
//
// Exactly `participants` distinct threads must call `wait` for each passage; the barrier cannot
// check it. One caller fewer and the passage never completes; one more and a signal meant for one
// participant is taken by another. Waits have no time limit, so users end their threads through one
// last passage rather than by leaving.
#pragma once

#include <mutex>
#include <semaphore>

#include "engine/types.h"

struct Barrier {
    s32 participants = 0;
    // Threads inside the current passage: counted up on arrival, down on departure; 0 between passages.
    s32 count = 0;
    std::mutex mutex;
    std::counting_semaphore<> arrive{0};
    std::counting_semaphore<> leave{0};
};

// Sets the number of participants; the barrier must not be in use.
void init_barrier(Barrier& barrier, s32 participants);

// One passage: returns when every participant has called `wait` for it.
void wait(Barrier& barrier);
