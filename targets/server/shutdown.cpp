#include "targets/server/shutdown.h"

#include "targets/server/runtime.h"

void shutdown_server() {
    server_running.store(false);
}
