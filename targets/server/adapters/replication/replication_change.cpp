#include "targets/server/adapters/replication/replication_change.h"

#include "targets/server/adapters/network/chunk_subscriptions.h"
#include "targets/server/adapters/network/login.h"
#include "targets/server/adapters/network/player_sessions.h"

REPLICATION_TYPE replication_type_of(CommittedWorldOperation operation) {
    switch (operation) {
        case CommittedWorldOperation::CREATE:
            return REPLICATION_TYPE::UPSERT;
        case CommittedWorldOperation::DESTROY:
            return REPLICATION_TYPE::DESTROY;
        default:
            return REPLICATION_TYPE::UPDATE;
    }
}

bool player_has_session(player_id player) {
    return server_player_session_peer(player) != nullptr;
}

bool chunk_is_watched(chunk_key key) {
    for (player_id player : chunk_subscribers(key)) {
        if (player_has_session(player)) return true;
    }
    return false;
}

bool anyone_logged_in() {
    return logged_in_player_count > 0;
}
