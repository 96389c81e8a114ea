#include "targets/server/adapters/persistence/persistence_write_retries.h"

#include <vector>

#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/simulation/world_clock.h"
#include "targets/server/adapters/persistence/pending_destroys.h"
#include "targets/server/adapters/persistence/persistence_state.h"
#include "targets/server/database/db_accounts.h"
#include "targets/server/database/db_connection.h"
#include "targets/server/database/db_entity_rows.h"
#include "targets/server/database/db_task_rows.h"
#include "targets/server/database/db_world_clock.h"

namespace {

// The user-row updates handed back: written again from what the player holds now; a player that
// is gone has nothing left to write.
bool retry_user_update(Db_Connection& connection, const PersistenceWriteRetry& retry) {
    const Player* player = get_player(player_id{retry.row_id});
    if (player == nullptr) return true;
    if (retry.table == "users.camera") {
        if (!player->saved_camera_pos_set) return true;
        return db_update_player_camera_position(connection, player->id, player->saved_camera_pos).ok;
    }
    if (!player->starting_bundle_issued) return true;
    return db_mark_starting_bundle_issued(connection, player->id).ok;
}

}  // namespace

void route_write_retries(Db_Connection& connection, std::vector<player_contract_id>& contracts) {
    std::vector<PersistenceWriteRetry> retries = take_persistence_write_retries();
    std::vector<PersistenceWriteRetry> kept;
    for (const PersistenceWriteRetry& retry : retries) {
        if (retry.table == "player_contracts") {
            contracts.push_back(player_contract_id{retry.row_id});
        } else if (retry.table == "users.camera" || retry.table == "users.starting_bundle") {
            if (!retry_user_update(connection, retry)) kept.push_back(retry);
        } else if (retry.table == "world_clock") {
            // The clock goes out again as it stands now; a later write that landed answers for it too.
            if (!db_upsert_world_clock(connection, world_clock.seconds).ok) kept.push_back(retry);
        } else if (retry.operation == "upsert" && retry.table == "blocks" &&
                   !has_pending_server_destroy(PendingDestroyKind::BLOCK, retry.row_id)) {
            continue;  // an upsert overtaken by the block's own destroy
        } else {
            kept.push_back(retry);
        }
    }
    for (const PersistenceWriteRetry& retry : kept) {
        queue_persistence_write_retry(retry.operation, retry.table, retry.row_id);
    }
}

DeleteCounts write_delete_retries(Db_Connection& connection) {
    DeleteCounts counts;
    for (task_id id : take_task_delete_retries()) {
        if (db_delete_task(connection, id).ok) {
            ++counts.sent;
        } else {
            ++counts.never_submitted;
            queue_task_persistence_delete_retry(id);
        }
    }
    for (entity_id id : take_entity_delete_retries()) {
        if (db_delete_entity(connection, id).ok) {
            ++counts.sent;
        } else {
            ++counts.never_submitted;
            queue_entity_persistence_delete_retry(id);
        }
    }
    return counts;
}
