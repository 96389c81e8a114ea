#include "targets/server/database/db_startup_caches.h"

#include "engine/log.h"
#include "targets/server/database/db_order_rows.h"
#include "targets/server/database/db_transaction_rows.h"
#include "targets/server/database/db_type_registry.h"
#include "targets/server/database/persistence_queue_port.h"

namespace {

bool caches_loaded = false;

Db_Status seed_registries(Db_Connection& connection) {
    for (auto seed : {db_seed_entity_types, db_seed_block_types, db_seed_item_types, db_seed_task_types}) {
        Db_Status status = seed(connection);
        if (!status.ok) return status;
    }
    return Db_Status::success();
}

void log_loaded() {
    const Db_Type_Registries& registries = db_type_registries();
    log(DATABASE | Log_Flags::VERBOSE_ONLY,
        "startup.cache loaded entity_types=% block_types=% item_types=% task_types=% bid_orders=% "
        "ask_orders=% transactions=%",
        registries.entity_type_registry.name_to_id.size(), registries.block_type_registry.name_to_id.size(),
        registries.item_type_registry.name_to_id.size(), registries.task_type_registry.name_to_id.size(),
        db_bid_order_cache().size(), db_ask_order_cache().size(), db_transaction_cache().size());
}

}  // namespace

Db_Status db_load_startup_caches(Db_Connection& connection) {
    Db_Status status = seed_registries(connection);
    if (!status.ok) return status;
    Db_Bid_Order_Cache_Rows bids = db_read_bid_order_cache(connection);
    if (!bids.status.ok) return bids.status;
    db_set_bid_order_cache(std::move(bids.rows));
    Db_Ask_Order_Cache_Rows asks = db_read_ask_order_cache(connection);
    if (!asks.status.ok) return asks.status;
    db_set_ask_order_cache(std::move(asks.rows));
    Db_Transaction_Cache_Rows transactions = db_read_transaction_cache(connection);
    if (!transactions.status.ok) return transactions.status;
    db_set_transaction_cache(std::move(transactions.rows));
    caches_loaded = true;
    log_loaded();
    return Db_Status::success();
}

bool db_startup_caches_loaded() {
    return caches_loaded;
}

void db_reset_runtime_caches(Db_Connection&) {
    db_reset_type_registries();
    db_clear_order_caches();
    db_clear_transaction_cache();
    forget_persistence_dirty_queues();
    caches_loaded = false;
}
