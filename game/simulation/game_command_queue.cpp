#include "game/simulation/game_command_queue.h"

#include <vector>

#include <boost/unordered/unordered_flat_set.hpp>

#include "engine/assert.h"
#include "game/economy/player_contract_command.h"
#include "game/exchange/exchange_command.h"
#include "game/simulation/committed_change_journal.h"
#include "game/simulation/game_command_executors.h"
#include "game/simulation/player.h"
#include "game/simulation/player_holdings.h"
#include "game/simulation/players_table.h"
#include "game/simulation/timetable_reconciliation.h"
#include "game/simulation/world_clock.h"

namespace {

std::vector<QueuedGameCommand> game_command_queue;
AuthoritativeCommandResult last_command_result{};
bool host_storage_ready = false;
GameCommandResultConsumer result_consumer = nullptr;
PlayerTimetablePersister timetable_persister = nullptr;

// The change itself, in order: actor, player, validity, the new timetable with its revision, and
// its journal entry. Accepted, it leaves the player's elf workers and the stored row to be brought
// in line.
AuthoritativeCommandResult change_player_timetable(const QueuedGameCommand& entry) {
    if (entry.player_id == player_id{}) {
        return make_authoritative_command_result(entry, AuthoritativeCommandError::INVALID_ACTOR);
    }
    Player* player = get_player(entry.player_id);
    if (player == nullptr) {
        return make_authoritative_command_result(entry, AuthoritativeCommandError::MISSING_PLAYER);
    }
    const PlayerTimetable timetable = entry.command.set_player_timetable.timetable;
    if (!player_timetable_valid(timetable)) {
        return make_authoritative_command_result(entry, AuthoritativeCommandError::INVALID_TIMETABLE);
    }
    player->timetable = timetable;
    player->timetable_revision += 1;
    if (player->timetable_revision == 0) {
        player->timetable_revision = 1;
    }
    const bool journalled = record_player_timetable_committed_change(player);
    ASSERT(journalled, "player timetable publication failed player=%", player->id.value);
    return make_authoritative_command_outcome(entry, true, player->id.value, AuthoritativeCommandError::NONE);
}

// The change, then the reconciliation of the player's elf workers and the write. A failed write
// leaves the change in effect (the port retries it) and reports PERSISTENCE_FAILED.
AuthoritativeCommandResult execute_set_player_timetable(const QueuedGameCommand& entry) {
    const AuthoritativeCommandResult changed = change_player_timetable(entry);
    if (!changed.accepted) return changed;
    Player* player = get_player(entry.player_id);
    reconcile_player_timetable(player, server_world_clock_time());
    if (!player_timetable_persist_authoritative(*player)) {
        return make_authoritative_command_result(entry, AuthoritativeCommandError::PERSISTENCE_FAILED);
    }
    return changed;
}

bool valid_timetable_command(const QueuedGameCommand& entry) {
    return entry.command.kind == AuthoritativeGameCommandKind::SET_PLAYER_TIMETABLE &&
           player_timetable_valid(entry.command.set_player_timetable.timetable);
}

// The timetable commands of a frame that a later valid one of the same player replaces: each is
// still carried out and answered, but only the last is stored and brought to the elf workers, each
// of which costs a walk of the world's workers and a row. So a player sending every message of its
// budget as a timetable costs one walk and one row a frame.
std::vector<bool> superseded_timetable_commands(const std::vector<QueuedGameCommand>& queue) {
    std::vector<bool> superseded(queue.size(), false);
    boost::unordered_flat_set<player_id, std::hash<player_id>> later;
    for (std::size_t index = queue.size(); index-- > 0;) {
        if (!valid_timetable_command(queue[index])) continue;
        superseded[index] = !later.insert(queue[index].player_id).second;
    }
    return superseded;
}

}  // namespace

void ensure_authoritative_host_storage() {
    if (host_storage_ready) {
        return;
    }
    game_command_queue.reserve(64);
    host_storage_ready = true;
}

bool enqueue_authoritative_game_command(player_id player, const AuthoritativeGameCommand& command) {
    if (command.kind == AuthoritativeGameCommandKind::NONE) {
        return false;
    }
    ensure_authoritative_host_storage();
    game_command_queue.push_back(QueuedGameCommand{player, command});
    return true;
}

AuthoritativeCommandResult execute_authoritative_game_command(const QueuedGameCommand& entry) {
    using enum AuthoritativeGameCommandKind;
    const AuthoritativeGameCommandKind kind = entry.command.kind;
    if (kind == SET_PLAYER_TIMETABLE) {
        return execute_set_player_timetable(entry);
    }
    if (to_underlying(kind) >= to_underlying(PLACE_BED) && to_underlying(kind) <= to_underlying(CANCEL_CRAFT_ORDER)) {
        return execute_world_game_command(entry);
    }
    if (is_player_contract_command_kind(kind)) {
        return execute_authoritative_player_contract_command(entry);
    }
    if (is_exchange_command_kind(kind)) {
        return execute_authoritative_exchange_command(entry);
    }
    if (kind == SPAWN_ENTITY) {
        return execute_world_game_command(entry);
    }
    return make_authoritative_command_result(entry, AuthoritativeCommandError::INVALID_COMMAND);
}

s64 drain_authoritative_game_commands() {
    ensure_authoritative_host_storage();
    hold_player_entity_counts();
    const s64 queued = static_cast<s64>(game_command_queue.size());
    const std::vector<bool> superseded = superseded_timetable_commands(game_command_queue);
    // Indexed, not iterated: an executor may not queue, but the vector must not be walked by an
    // iterator that a growth would leave dangling.
    for (std::size_t index = 0; index < game_command_queue.size(); ++index) {
        const QueuedGameCommand entry = game_command_queue[index];
        last_command_result = index < superseded.size() && superseded[index]
                                  ? change_player_timetable(entry)
                                  : execute_authoritative_game_command(entry);
        if (result_consumer != nullptr) {
            result_consumer(entry, last_command_result);
        }
    }
    // The queue keeps its room from frame to frame: a frame's commands are bounded by the players'
    // budgets, and a queue given back every frame was mapped afresh every frame, a large command at
    // a time (a flood of timetables held a player's answers at p99 of hundreds of ms under the
    // thread sanitizer).
    game_command_queue.clear();
    host_storage_ready = false;
    release_player_entity_counts();
    return queued;
}

void reset_authoritative_game_commands() {
    game_command_queue.clear();
    game_command_queue.shrink_to_fit();
    host_storage_ready = false;
    last_command_result = AuthoritativeCommandResult{};
}

const AuthoritativeCommandResult& last_authoritative_command_result() {
    return last_command_result;
}

s64 queued_authoritative_game_command_count() {
    return static_cast<s64>(game_command_queue.size());
}

void set_game_command_result_consumer(GameCommandResultConsumer consumer) {
    result_consumer = consumer;
}

void set_player_timetable_persister(PlayerTimetablePersister persister) {
    timetable_persister = persister;
}

bool player_timetable_persist_authoritative(const Player& player) {
    return timetable_persister == nullptr || timetable_persister(player);
}

AuthoritativeGameCommand make_set_player_timetable_command(const PlayerTimetable& timetable) {
    AuthoritativeGameCommand command{};
    command.kind = AuthoritativeGameCommandKind::SET_PLAYER_TIMETABLE;
    command.set_player_timetable.timetable = timetable;
    return command;
}
