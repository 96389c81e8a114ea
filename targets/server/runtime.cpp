#include "targets/server/runtime.h"

constinit ServerRuntime server_runtime;
constinit std::atomic<bool> server_running{true};
