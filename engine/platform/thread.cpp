#include "engine/platform/thread.h"

#include <chrono>
#include <string>
#include <system_error>

#include <pthread.h>

namespace {

// Linux keeps 16 bytes of a thread name, the terminating zero included.
constexpr std::size_t thread_name_limit_bytes = 15;

}  // namespace

Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        thread_join(*this);
        handle = std::move(other.handle);
    }
    return *this;
}

Thread::~Thread() {
    thread_join(*this);
}

std::optional<Thread> thread_start(std::string_view name, std::function<void()> body) {
    std::string short_name(name.substr(0, thread_name_limit_bytes));
    Thread thread;
    try {
        thread.handle = std::thread([short_name = std::move(short_name), body = std::move(body)] {
            pthread_setname_np(pthread_self(), short_name.c_str());
            body();
        });
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    return thread;
}

void thread_join(Thread& thread) {
    if (thread.handle.joinable()) thread.handle.join();
}

bool thread_is_current(const Thread& thread) {
    return thread.handle.get_id() == std::this_thread::get_id();
}

void thread_sleep_seconds(f64 seconds) {
    if (seconds <= 0) return;
    std::this_thread::sleep_for(std::chrono::duration<f64>(seconds));
}
