#include "engine/platform/semaphore.h"

#include <cerrno>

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
