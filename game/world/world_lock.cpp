#include "game/world/world_lock.h"

#include "game/world/tilemap.h"

namespace {

// Whether this thread holds the world mutex: std::mutex cannot tell, and a second lock by the same
// thread would deadlock.
thread_local bool world_mutex_held_by_this_thread = false;

}  // namespace

WorldLock::WorldLock() {
    if (!world_mutex_held_by_this_thread) {
        tilemap.mutex.lock();
        world_mutex_held_by_this_thread = true;
        locked_here = true;
    }
}

WorldLock::~WorldLock() {
    if (locked_here) {
        world_mutex_held_by_this_thread = false;
        tilemap.mutex.unlock();
    }
}

WorldUnlock::WorldUnlock() {
    if (world_mutex_held_by_this_thread) {
        world_mutex_held_by_this_thread = false;
        tilemap.mutex.unlock();
        released_here = true;
    }
}

WorldUnlock::~WorldUnlock() {
    if (released_here) {
        tilemap.mutex.lock();
        world_mutex_held_by_this_thread = true;
    }
}

bool world_lock_held() {
    return world_mutex_held_by_this_thread;
}
