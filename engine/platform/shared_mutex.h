// A mutex held either by one thread exclusively or by any number of threads shared. A thread that
// asks for it exclusively is served before threads that ask for it shared afterwards, so a steady
// stream of shared holders cannot keep it waiting. Not recursive: a thread that holds it must not
// ask for it again. It must outlive every thread that uses it, so it is neither copied nor moved.
#pragma once

#include <pthread.h>

struct SharedMutex {
    pthread_rwlock_t handle;

    SharedMutex();
    SharedMutex(const SharedMutex&) = delete;
    SharedMutex& operator=(const SharedMutex&) = delete;
    ~SharedMutex();
};

void shared_mutex_lock(SharedMutex& mutex);
void shared_mutex_unlock(SharedMutex& mutex);
void shared_mutex_lock_shared(SharedMutex& mutex);
void shared_mutex_unlock_shared(SharedMutex& mutex);
