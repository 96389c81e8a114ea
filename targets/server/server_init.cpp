#include "targets/server/server_init.h"

#include <enet/enet.h>
#include <sodium.h>

#include "engine/log.h"
#include "game/block/block_cdos.h"
#include "game/economy/economy_config.h"
#include "game/entity/entity_cdos.h"
#include "game/exchange/order_cdos.h"
#include "game/item/item_cdos.h"
#include "game/production/recipe.h"
#include "game/server_limits.h"
#include "game/task/task_cdos.h"
#include "game/world/tile_chance.h"
#include "game/world/tilemap.h"
#include "targets/server/adapters/cluster/node_discovery.h"
#include "targets/server/adapters/network/login.h"
#include "targets/server/adapters/network/network_front_end.h"
#include "targets/server/adapters/network/network_peer.h"
#include "targets/server/adapters/network/player_sessions.h"
#include "targets/server/adapters/network/server_context.h"
#include "targets/server/adapters/persistence/chunk_waiters.h"
#include "targets/server/adapters/persistence/persistence_frame.h"
#include "targets/server/adapters/persistence/persistence_state.h"
#include "targets/server/adapters/persistence/player_timetable_persistence.h"
#include "targets/server/adapters/rpc/rpc_command_results.h"
#include "targets/server/chunk_generation/chunk_generation_workers.h"
#include "targets/server/database/db_connection.h"
#include "targets/server/database/db_id_watermarks.h"
#include "targets/server/database/db_migrations.h"
#include "targets/server/database/db_pipeline.h"
#include "targets/server/persistent_state_load.h"
#include "targets/server/runtime.h"

namespace {

constexpr std::size_t client_host_channel_count = 2;
// The clients' datagrams (requests, and the acknowledgements of everything sent to them) wait in
// the socket while a frame works; the host reads them only in the receive phase. With ENet's
// 256 KiB, 32 busy clients overflow it within a frame of about half a second, and the datagrams
// the kernel drops are resent ever later until the connections time out. 8 MiB holds several
// seconds of that traffic, so a slow frame delays the clients instead of losing them.
constexpr int client_host_receive_buffer_bytes = 8 << 20;

// Every kind's template is loaded before anything of that kind is made; a missing or invalid
// file under data/CDO is written from the built-in defaults.
void register_class_default_objects() {
    register_block_cdos();
    register_item_cdos();
    register_entity_cdos();
    register_order_cdos();
    register_task_cdos();
}

void reset_server_tables() {
    reset_server_player_sessions();
    reset_server_persistence_state();
    reset_player_timetable_persistence_retries();
    reset_server_chunk_waiters();
    logged_in_player_count = 0;
}

bool start_network(const ServerConfig& config) {
    if (enet_initialize() != 0) {
        log_info("An error occurred while initializing ENet.");
        return false;
    }
    ENetAddress address{};
    address.host = ENET_HOST_ANY;
    address.port = config.port;
    // The table holds far more connections than players log in at once, so that CONNECTs that never
    // finish their handshake cannot take a newcomer's slot (half_open_connections.h).
    const auto slots = static_cast<std::size_t>(server_limits().connection_slots);
    ENetHost* host = enet_host_create(&address, slots, client_host_channel_count, 0, 0);
    if (host == nullptr) {
        log_error(NETWORK, "Could not create the server host.");
        return false;
    }
    // Best effort: the kernel grants at most net.core.rmem_max, as it did for ENet's own size.
    enet_socket_set_option(host->socket, ENET_SOCKOPT_RCVBUF, client_host_receive_buffer_bytes);
    bound_client_host(host);
    // One address holds a household's share of the slots, counting the connections still being made
    // or ended; ENet ignores a further connect from it, which the client sees as a connect that fails.
    host->duplicatePeers = static_cast<std::size_t>(server_limits().connections_per_address);
    set_server_client_host(host);
    return true;
}

// The steps that read the stored world, on the main connection while it still blocks. Each logs
// its own failure.
bool load_stored_world(const ServerConfig& config) {
    Db_Connection& connection = db_main_connection();
    if (!db_connect(connection, config.database_url).ok) return false;
    Db_Status migrated = run_migrations(connection);
    if (!migrated.ok) {
        log_error(DATABASE, "Database migration failed: %. Shutting down.", Untrusted{migrated.error});
        return false;
    }
    if (!load_persistent_server_state(false) || !server_load_economy_state()) return false;
    Db_Status ids = db_initialize_application_ids(connection, server_runtime.ids);
    if (!ids.ok) {
        log_error(DATABASE, "Failed to initialize application database IDs: %", Untrusted{ids.error});
        return false;
    }
    return true;
}

}  // namespace

void init(const ServerConfig& config) {
    reset_server_tables();
    register_class_default_objects();
    // Tuning data, before the world store exists: the chance channels must be seeded before any
    // generation worker starts.
    init_economy_config();
    init_world_tile_chance(server_runtime.world_seed);
    init_recipes();
    init_tilemap(tilemap, server_runtime.ids);
    install_server_persistence_hooks();
    install_player_timetable_persister();
    install_server_network_handlers();
    install_game_command_result_consumer();

    // A start-up that stops part-way has loaded a partial world at most: the stop writes nothing of
    // it, so the stored world stays as it was.
    if (!start_network(config) || !server_nodes_start(config)) return server_stop_on_failure();
    if (sodium_init() < 0) log_error("Sodium failed to load.");
    if (!load_stored_world(config)) return server_stop_on_failure();
    // The dirty queues' mutex is a member of the persistence state, ready before any mark.
    if (!db_async_start(db_main_connection())) return server_stop_on_failure();
    if (!start_server_chunk_generation(config.database_url)) return server_stop_on_failure();
    server_world_storable = true;
    log_info(DATABASE, "Database async persistence ready: one main-thread nonblocking pipeline connection.");
}
