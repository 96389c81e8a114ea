#include "engine/platform/console_control.h"

#include <atomic>
#include <cerrno>
#include <csignal>

namespace {

std::atomic<void (*)(u32)> installed_handler{nullptr};
static_assert(std::atomic<void (*)(u32)>::is_always_lock_free);

constexpr struct {
    int signal;
    u32 event_code;
} console_signals[] = {
    {SIGINT, console_event_interrupt},
    {SIGQUIT, console_event_break},
    {SIGHUP, console_event_close},
    {SIGTERM, console_event_shutdown},
};

extern "C" void on_console_signal(int signal) {
    int saved_errno = errno;
    auto handler = installed_handler.load(std::memory_order_acquire);
    for (const auto& entry : console_signals) {
        if (entry.signal == signal && handler) handler(entry.event_code);
    }
    errno = saved_errno;
}

}  // namespace

bool install_console_control_handler(void (*handler)(u32 event_code)) {
    installed_handler.store(handler, std::memory_order_release);
    bool ok = true;
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    // Interrupted system calls resume: the main loop polls the running flag, so nothing needs the
    // interruption to notice the event.
    action.sa_flags = SA_RESTART;
    action.sa_handler = on_console_signal;
    for (const auto& entry : console_signals) {
        if (sigaction(entry.signal, &action, nullptr) != 0) ok = false;
    }
    struct sigaction ignore {};
    sigemptyset(&ignore.sa_mask);
    ignore.sa_handler = SIG_IGN;
    if (sigaction(SIGPIPE, &ignore, nullptr) != 0) ok = false;
    return ok;
}
