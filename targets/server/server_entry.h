// The process entry: the whole life of the server on its main thread. It installs the logger, finds
// the game root, reads the configuration, announces itself, opens the log file, registers the
// console control handler, starts up, runs frames while `server_running` is set, then logs why it
// stopped, shuts down and closes the log file.
//
// Exit codes: 0 after "--help" and after a clean stop; 2 on a configuration error; 1 when the server
// stopped on a failure (a start-up step, a lost database connection, a world reset that failed
// half-way) or could not store everything at its stop. Every run that got past the configuration
// runs the whole shutdown sequence first.
//
// The console control handler runs in signal context on whichever thread the signal lands. It
// shares three values with the main thread, each written by one side and read by the other, all
// lock-free atomics: the running flag, the recorded event and the shutdown-complete flag.
#pragma once

#include <atomic>
#include <span>
#include <string>

#include "engine/types.h"

// Set by the entry once the shutdown sequence has run.
extern constinit std::atomic<bool> server_shutdown_complete;
// The code of the last console control event (0 interrupt, 1 break, 2 close, 6 shutdown), valid once
// `server_console_control_event_recorded` is set.
extern constinit std::atomic<u32> server_console_control_event;
extern constinit std::atomic<bool> server_console_control_event_recorded;

// `arguments` are the command line, the program's path first. Returns the exit code, or ends the
// process on a configuration error.
s32 server_main(std::span<const std::string> arguments);

void install_server_signal_handlers();
// Records the event and clears the running flag; the loop ends after the frame in progress. On this
// platform the process is not ended when the handler returns, so it need not wait for the shutdown.
void server_console_control_handler(u32 event_code);
// Logs the recorded console control event, if any.
void server_log_shutdown_reason();
