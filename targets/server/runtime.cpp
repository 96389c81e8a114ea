#include "targets/server/runtime.h"

constinit ServerRuntime server_runtime;
constinit std::atomic<bool> server_running{true};
constinit std::atomic<s32> server_exit_code{0};
constinit bool server_world_storable = false;

void server_stop_on_failure() {
    server_world_storable = false;
    server_exit_code.store(1);
    server_running.store(false);
}
