#include "targets/server/adapters/rpc/rpc_command_results.h"

#include <boost/unordered/unordered_flat_map.hpp>

#include "engine/interval_line.h"
#include "engine/interval_line_table.h"
#include "engine/log.h"
#include "engine/platform/clock.h"
#include "game/exchange/exchange.h"
#include "game/exchange/exchange_command.h"
#include "game/server_limits.h"
#include "game/simulation/game_command_queue.h"
#include "game/simulation/player.h"
#include "game/simulation/player_timetable.h"
#include "game/simulation/players_table.h"
#include "game/simulation/world_clock.h"
#include "targets/server/adapters/network/player_sessions.h"
#include "targets/server/adapters/network/server_context.h"
#include "targets/server/adapters/rpc/rpc_query_replies.h"
#include "targets/server/adapters/rpc/server_events.h"

namespace {

PLAYER_TIMETABLE_UPDATE_RESULT timetable_update_code(const AuthoritativeCommandResult& result) {
    if (result.accepted) return PLAYER_TIMETABLE_UPDATE_RESULT::OK;
    switch (result.error) {
        case AuthoritativeCommandError::MISSING_PLAYER:
            return PLAYER_TIMETABLE_UPDATE_RESULT::MISSING_PLAYER;
        case AuthoritativeCommandError::PERSISTENCE_FAILED:
            return PLAYER_TIMETABLE_UPDATE_RESULT::PERSISTENCE_FAILED;
        default:
            return PLAYER_TIMETABLE_UPDATE_RESULT::INVALID_TIMETABLE;
    }
}

// A command that failed to persist keeps its change: the revision sent is the one it left.
void answer_timetable_command(const QueuedGameCommand& entry, const AuthoritativeCommandResult& result) {
    const Player* player = get_player(entry.player_id);
    ENetPeer* peer = server_player_session_peer(player);
    if (peer == nullptr) return;
    send_rpc_player_timetable_update_result(peer, timetable_update_code(result), player->timetable_revision);
    if (result.accepted) {
        send_rpc_player_timetable_snapshot(peer, player_timetable_snapshot(player, server_world_clock_time()));
    }
}

// One line per player per interval, naming the refusal that made it due and counting those since; a
// player's line goes once it has logged out and its interval is over.
IntervalLineTable<player_id> contract_refusal_lines;

// A contract change that took reaches both parties through the contract events; a refusal is only
// logged, and a player that a frame's budget of refusals would otherwise fill the log with is
// said once per interval.
void log_refused_contract_command(const QueuedGameCommand& entry) {
    const f64 now_s = monotonic_seconds();
    const f64 interval_s = server_limits().bound_log_interval_s;
    const s64 times = interval_line_due(interval_line_of(contract_refusal_lines, entry.player_id, now_s, interval_s,
                                                         [](player_id key) { return !player_logged_in(key); }),
                                        now_s, interval_s);
    if (times == 0) return;
    const AuthoritativeGameCommand& command = entry.command;
    switch (command.kind) {
        case AuthoritativeGameCommandKind::PROPOSE_PLAYER_CONTRACT:
            log_warning(NETWORK,
                        "Rejected player contract proposal actor=% liege=% vassal=% supersedes=%; % refused since the "
                        "last line",
                        entry.player_id, command.propose_player_contract.liege_id,
                        command.propose_player_contract.vassal_id,
                        command.propose_player_contract.supersedes_contract_id, times);
            break;
        case AuthoritativeGameCommandKind::ACCEPT_PLAYER_CONTRACT:
            log_warning(NETWORK, "Rejected player contract accept actor=% contract=%; % refused since the last line",
                        entry.player_id, command.accept_player_contract.contract_id, times);
            break;
        case AuthoritativeGameCommandKind::REJECT_PLAYER_CONTRACT:
            log_warning(NETWORK, "Rejected player contract rejection actor=% contract=%; % refused since the last line",
                        entry.player_id, command.reject_player_contract.contract_id, times);
            break;
        case AuthoritativeGameCommandKind::BREAK_PLAYER_CONTRACT:
            log_warning(NETWORK, "Rejected player contract break actor=% contract=%; % refused since the last line",
                        entry.player_id, command.break_player_contract.contract_id, times);
            break;
        default:
            break;
    }
}

}  // namespace

void consume_authoritative_game_command_result(const QueuedGameCommand& entry,
                                               const AuthoritativeCommandResult& result) {
    AuthoritativeGameCommandKind kind = entry.command.kind;
    // A command's answer is charged to its sender as a query's is.
    const ScopedAnsweredPeer answered(server_player_session_peer(entry.player_id));
    if (kind == AuthoritativeGameCommandKind::SET_PLAYER_TIMETABLE) {
        answer_timetable_command(entry, result);
    } else if (is_player_contract_command_kind(kind)) {
        if (!result.accepted) log_refused_contract_command(entry);
    } else if (is_exchange_command_kind(kind)) {
        ExchangeCommandAddress target = exchange_command_payload(entry.command);
        send_exchange_action_result(get_player(entry.player_id), target.exchange_tile, target.exchange_id.value,
                                    result.exchange_result);
    }
}

void install_game_command_result_consumer() {
    contract_refusal_lines = {};
    set_game_command_result_consumer(consume_authoritative_game_command_result);
}

void send_exchange_action_result(const Player* player, world_tile exchange_tile, u64 exchange_id,
                                 EXCHANGE_ACTION_RESULT result) {
    ENetPeer* peer = server_player_session_peer(player);
    if (peer == nullptr) return;
    send_rpc_exchange_action_result(peer, exchange_tile, block_id{exchange_id}, result);
}

void send_exchange_items_snapshot(const Exchange* exchange, player_id player) {
    if (exchange == nullptr) return;
    const Player* record = get_player(player);
    if (record == nullptr) return;
    ENetPeer* peer = server_player_session_peer(record);
    if (peer == nullptr) return;
    send_player_exchange_items(peer, exchange->pos, exchange->id.value, *exchange, player);
}
