#include "engine/platform/semaphore.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>

#include "engine/assert.h"

Semaphore::Semaphore(u32 initial_count) {
    int result = sem_init(&handle, 0, initial_count);
    ASSERT(result == 0, "sem_init failed: errno %", errno);
}

Semaphore::~Semaphore() {
    sem_destroy(&handle);
}

void semaphore_signal(Semaphore& semaphore) {
    sem_post(&semaphore.handle);
}

void semaphore_wait(Semaphore& semaphore) {
    // A signal delivered to this thread interrupts the wait; it is not a wake-up.
    while (sem_wait(&semaphore.handle) != 0 && errno == EINTR) {
    }
}

bool semaphore_wait_for(Semaphore& semaphore, f64 seconds) {
    constexpr s64 ns_per_s = 1'000'000'000;
    timespec deadline{};
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    const auto wait_ns = static_cast<s64>(std::llround(std::max(0.0, seconds) * static_cast<f64>(ns_per_s)));
    const s64 end_ns = static_cast<s64>(deadline.tv_nsec) + wait_ns % ns_per_s;
    deadline.tv_sec += static_cast<time_t>(wait_ns / ns_per_s + end_ns / ns_per_s);
    deadline.tv_nsec = static_cast<long>(end_ns % ns_per_s);
    for (;;) {
        if (sem_clockwait(&semaphore.handle, CLOCK_MONOTONIC, &deadline) == 0) return true;
        if (errno != EINTR) return false;
    }
}
