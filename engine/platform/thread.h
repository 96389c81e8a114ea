// A named operating-system thread, owned by the one who started it. The owner's thread starts and
// joins it; a Thread that is still running when it is destroyed is joined there, so a thread never
// outlives the state its body uses unnoticed.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <thread>

#include "engine/types.h"

struct Thread {
    std::thread handle;

    Thread() = default;
    Thread(Thread&&) = default;
    Thread& operator=(Thread&& other) noexcept;
    ~Thread();
};

// Starts `body` on a new thread named `name` (debuggers and `top` show the first 15 bytes).
// Absent when the system refuses a thread.
std::optional<Thread> thread_start(std::string_view name, std::function<void()> body);
// Waits for the thread's body to return; nothing for a thread that was never started or is joined.
void thread_join(Thread& thread);
// Whether the calling thread is this one.
bool thread_is_current(const Thread& thread);

void thread_sleep_seconds(f64 seconds);
