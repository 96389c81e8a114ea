// The console control events that tell a running server to stop: Ctrl+C and the signals a terminal,
// a service manager or `kill` send. The handler is called in signal context, on whichever thread the
// signal lands, so it may only touch lock-free atomics (no logging, no locks, no allocation).
#pragma once

#include "engine/types.h"

// The event codes the handler receives.
inline constexpr u32 console_event_interrupt = 0;  // SIGINT: Ctrl+C
inline constexpr u32 console_event_break = 1;      // SIGQUIT: Ctrl+Backslash
inline constexpr u32 console_event_close = 2;      // SIGHUP: the terminal went away
inline constexpr u32 console_event_shutdown = 6;   // SIGTERM: the system or a supervisor stops us

// Installs the handler for the four signals above and ignores SIGPIPE (a vanished reader of our
// output must not kill the server). Main thread, before other threads start. False when the system
// refused any of them.
bool install_console_control_handler(void (*handler)(u32 event_code));
