// A counting semaphore: one thread waits until others signal. Any thread may signal or wait; it
// must outlive every thread that uses it, so it is neither copied nor moved.
#pragma once

#include <semaphore.h>

#include "engine/types.h"

struct Semaphore {
    sem_t handle;

    explicit Semaphore(u32 initial_count = 0);
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;
    ~Semaphore();
};

void semaphore_signal(Semaphore& semaphore);
// Waits without a time limit until the count is above zero, then takes one.
void semaphore_wait(Semaphore& semaphore);
// Waits at most `seconds` (by the monotonic clock) for the count to be above zero; true when it took
// one, false when the time ran out.
bool semaphore_wait_for(Semaphore& semaphore, f64 seconds);
