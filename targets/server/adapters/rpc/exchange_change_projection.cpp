#include "targets/server/adapters/rpc/exchange_change_projection.h"

void project_server_exchange_change(const CommittedWorldChange& change) {
    (void)change;
}
