// The world mutex, as a scope: held by a group thread for its elf pass and for a felling or a
// depletion, released around path searches (see docs/architecture.md). Animals and growth never
// take it. A thread that already holds it passes through a second `WorldLock` without locking
// again, so a felling reached from the elf pass does not deadlock.
//
// Threads: any; the record lives on the stack of the thread that made it and must not cross threads.
#pragma once

struct WorldLock {
    bool locked_here = false;

    WorldLock();
    WorldLock(const WorldLock&) = delete;
    WorldLock& operator=(const WorldLock&) = delete;
    ~WorldLock();
};

// Lets go of the world mutex for its lifetime when the calling thread holds it (a path search in
// the elf pass), and takes it back at the end; does nothing otherwise.
struct WorldUnlock {
    bool released_here = false;

    WorldUnlock();
    WorldUnlock(const WorldUnlock&) = delete;
    WorldUnlock& operator=(const WorldUnlock&) = delete;
    ~WorldUnlock();
};

// Whether the calling thread holds the world mutex.
bool world_lock_held();
