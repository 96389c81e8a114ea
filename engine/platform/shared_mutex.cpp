#include "engine/platform/shared_mutex.h"

#include "engine/assert.h"

SharedMutex::SharedMutex() {
    pthread_rwlockattr_t attributes;
    pthread_rwlockattr_init(&attributes);
    // The default serves readers first: an exclusive waiter would wait until no thread reads.
    pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    const int result = pthread_rwlock_init(&handle, &attributes);
    pthread_rwlockattr_destroy(&attributes);
    ASSERT(result == 0, "pthread_rwlock_init failed: %", result);
}

SharedMutex::~SharedMutex() {
    pthread_rwlock_destroy(&handle);
}

void shared_mutex_lock(SharedMutex& mutex) {
    const int result = pthread_rwlock_wrlock(&mutex.handle);
    ASSERT(result == 0, "pthread_rwlock_wrlock failed: %", result);
}

void shared_mutex_unlock(SharedMutex& mutex) {
    pthread_rwlock_unlock(&mutex.handle);
}

void shared_mutex_lock_shared(SharedMutex& mutex) {
    // EAGAIN would mean more shared holders than the system counts; there are nine threads at most.
    const int result = pthread_rwlock_rdlock(&mutex.handle);
    ASSERT(result == 0, "pthread_rwlock_rdlock failed: %", result);
}

void shared_mutex_unlock_shared(SharedMutex& mutex) {
    pthread_rwlock_unlock(&mutex.handle);
}
