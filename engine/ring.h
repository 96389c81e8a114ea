// `ThreadSafeRing`: a fixed-capacity first-in first-out queue of records behind one mutex, for
// handing records from any number of producer threads to a consumer without allocating. The log
// ring (4096 log entries) is its one user.
//
// Every access to the members goes through `mutex`: the pops take it or expect the caller to hold
// it, the push always expects the caller to hold it, because its user decides under the same lock
// whether to accept, counts a drop when full and wakes its consumer when the ring was empty. The
// ring never blocks on being empty or full: both are reported, and waiting is the user's business.
//
// Invariants: tail == (head + count) % N; both indices stay in 0..N-1; a slot holding no entry is
// the element's default value (all zero bytes for the plain records it carries).
#pragma once

#include <array>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/assert.h"
#include "engine/types.h"

template <class T, s64 N>
    requires(N > 0)
struct ThreadSafeRing {
    std::array<T, static_cast<std::size_t>(N)> slots{};
    s64 head = 0;
    s64 tail = 0;
    s64 count = 0;
    std::mutex mutex;
    // Names the mutex in diagnostics; set by the first initialisation and kept by later ones.
    std::string mutex_name;
    bool mutex_initialized = false;
};

struct RingPush {
    bool pushed = false;
    bool was_empty = false;
};

template <class T>
struct RingPop {
    bool popped = false;
    T entry{};
};

// Makes the ring empty. Called once before other threads use it; initialising it again is allowed
// only while it is empty.
template <class T, s64 N>
void thread_safe_ring_init(ThreadSafeRing<T, N>& ring, std::string_view mutex_name) {
    if (!ring.mutex_initialized) {
        ring.mutex_name = mutex_name;
        ring.mutex_initialized = true;
    }
    std::lock_guard guard(ring.mutex);
    ASSERT(ring.count == 0, "Resetting a non-empty thread-safe ring.");
    ring.slots.fill(T{});
    ring.head = 0;
    ring.tail = 0;
    ring.count = 0;
}

// The caller holds ring.mutex. A full ring is left unchanged.
template <class T, s64 N>
RingPush thread_safe_ring_try_push_locked(ThreadSafeRing<T, N>& ring, const T& entry) {
    if (ring.count == N) return {false, false};
    bool was_empty = ring.count == 0;
    ring.slots[static_cast<std::size_t>(ring.tail)] = entry;
    ring.tail = (ring.tail + 1) % N;
    ring.count += 1;
    return {true, was_empty};
}

// The caller holds ring.mutex. The vacated slot is cleared, so no stale entry lingers in it.
template <class T, s64 N>
RingPop<T> thread_safe_ring_try_pop_locked(ThreadSafeRing<T, N>& ring) {
    if (ring.count == 0) return {};
    T& slot = ring.slots[static_cast<std::size_t>(ring.head)];
    RingPop<T> result{true, std::move(slot)};
    slot = T{};
    ring.head = (ring.head + 1) % N;
    ring.count -= 1;
    return result;
}

template <class T, s64 N>
RingPop<T> thread_safe_ring_try_pop(ThreadSafeRing<T, N>& ring) {
    std::lock_guard guard(ring.mutex);
    return thread_safe_ring_try_pop_locked(ring);
}
