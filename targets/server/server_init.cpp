#include "targets/server/server_init.h"

void init(const ServerConfig&) {}
