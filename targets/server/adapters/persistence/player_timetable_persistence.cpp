#include "targets/server/adapters/persistence/player_timetable_persistence.h"

#include <mutex>
#include <vector>

#include "game/simulation/game_command_queue.h"
#include "game/simulation/player.h"
#include "game/simulation/player_timetable.h"
#include "game/simulation/players_table.h"
#include "targets/server/adapters/persistence/persistence_state.h"
#include "targets/server/database/db_accounts.h"
#include "targets/server/database/db_connection.h"

namespace {

std::vector<player_id> take_timetable_retries() {
    PersistenceState& state = persistence_state();
    std::lock_guard lock(state.dirty_queue_mutex);
    return state.timetable_retries.take_all();
}

}  // namespace

bool persist_player_timetable(const Player& player) {
    // A timetable that is not valid would be refused on every retry: it is never queued.
    if (!player_timetable_valid(player.timetable)) return false;
    if (!db_main_connected()) return true;
    if (db_update_player_timetable(db_main_connection(), player.id, player.timetable).ok) return true;
    queue_player_timetable_persistence_retry(player.id);
    return false;
}

void install_player_timetable_persister() {
    set_player_timetable_persister(persist_player_timetable);
}

void flush_player_timetable_persistence_retries() {
    if (!db_main_connected()) return;
    for (player_id id : take_timetable_retries()) {
        // The world's own account keeps its timetable like every other.
        const Player* player = get_account_player(id);
        if (player == nullptr) continue;
        persist_player_timetable(*player);
    }
}

bool player_timetable_persistence_retries_waiting() {
    PersistenceState& state = persistence_state();
    std::lock_guard lock(state.dirty_queue_mutex);
    return !state.timetable_retries.empty();
}

void reset_player_timetable_persistence_retries() {
    PersistenceState& state = persistence_state();
    std::lock_guard lock(state.dirty_queue_mutex);
    state.timetable_retries.clear();
}
