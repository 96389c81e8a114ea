#include "game/world/world_lock.h"

#include "engine/assert.h"
#include "game/world/tilemap.h"

namespace {

enum class WorldHold : unsigned char { NONE, EXCLUSIVE, SHARED };

// How this thread holds the world mutex: the mutex cannot tell, and a second lock by the
// same thread would deadlock.
thread_local WorldHold world_hold_of_this_thread = WorldHold::NONE;

}  // namespace

WorldLock::WorldLock() {
    ASSERT(world_hold_of_this_thread != WorldHold::SHARED, "the world mutex was asked for while held shared");
    if (world_hold_of_this_thread == WorldHold::NONE) {
        shared_mutex_lock(tilemap.mutex);
        world_hold_of_this_thread = WorldHold::EXCLUSIVE;
        locked_here = true;
    }
}

WorldLock::~WorldLock() {
    if (locked_here) {
        world_hold_of_this_thread = WorldHold::NONE;
        shared_mutex_unlock(tilemap.mutex);
    }
}

SharedWorldLock::SharedWorldLock() {
    ASSERT(world_hold_of_this_thread == WorldHold::NONE, "the world mutex was asked for shared while held");
    shared_mutex_lock_shared(tilemap.mutex);
    world_hold_of_this_thread = WorldHold::SHARED;
}

SharedWorldLock::~SharedWorldLock() {
    world_hold_of_this_thread = WorldHold::NONE;
    shared_mutex_unlock_shared(tilemap.mutex);
}

WorldUnlock::WorldUnlock() {
    if (world_hold_of_this_thread == WorldHold::EXCLUSIVE) {
        world_hold_of_this_thread = WorldHold::NONE;
        shared_mutex_unlock(tilemap.mutex);
        released_here = true;
    }
}

WorldUnlock::~WorldUnlock() {
    if (released_here) {
        shared_mutex_lock(tilemap.mutex);
        world_hold_of_this_thread = WorldHold::EXCLUSIVE;
    }
}
