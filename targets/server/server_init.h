// `init`: the start-up sequence that brings every subsystem up in a fixed order, on the main thread.
// Its outcome is `server_running`: still set when start-up completed, cleared when a step failed
// (the entry then skips the main loop and goes straight to shutdown).
#pragma once

#include "game/server_config.h"

void init(const ServerConfig& config);
