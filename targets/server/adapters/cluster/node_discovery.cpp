#include "targets/server/adapters/cluster/node_discovery.h"

#include <enet/enet.h>

#include "engine/log.h"

namespace {

ServerNodeDiscovery discovery;

}  // namespace

ServerNodeDiscovery& server_node_discovery() {
    return discovery;
}

bool server_nodes_start(const ServerConfig& config) {
    discovery = {};
    discovery.self = {config.node_id, config.node_advertise};
    discovery.enabled = !config.node_advertise.host.empty();
    discovery.seeds = config.node_seeds;
    if (!discovery.enabled) {
        log_info(NETWORK, "Node discovery: single-node server (no node advertise endpoint configured).");
        return true;
    }
    return true;
}

void server_nodes_update() {}
void server_nodes_shutdown() {}
