// The world mutex, as a scope: held exclusively by a group thread for its elf pass and for a
// felling or a depletion, released around path searches, and held shared by a group thread while
// it steps the elf workers that only walk on (see docs/architecture.md). Animals and growth never
// take it. A thread that already holds it exclusively passes through a second `WorldLock` without
// locking again, so a felling reached from the elf pass does not deadlock; a thread that holds it
// shared must not ask for it exclusively.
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

// Holds the world mutex shared for its lifetime: other shared holders run beside it, an exclusive
// holder never does. What runs under it may read what the exclusive holders write, and write only
// what belongs to its own group and no other thread reads meanwhile.
struct SharedWorldLock {
    SharedWorldLock();
    SharedWorldLock(const SharedWorldLock&) = delete;
    SharedWorldLock& operator=(const SharedWorldLock&) = delete;
    ~SharedWorldLock();
};

// Lets go of the world mutex for its lifetime when the calling thread holds it exclusively (a path
// search in the elf pass), and takes it back at the end; does nothing otherwise.
struct WorldUnlock {
    bool released_here = false;

    WorldUnlock();
    WorldUnlock(const WorldUnlock&) = delete;
    WorldUnlock& operator=(const WorldUnlock&) = delete;
    ~WorldUnlock();
};
