#include "targets/server/adapters/rpc/rpc_command_results.h"

#include "game/simulation/game_command_queue.h"

void consume_authoritative_game_command_result(const QueuedGameCommand& entry,
                                               const AuthoritativeCommandResult& result) {
    (void)entry;
    (void)result;
}

void install_game_command_result_consumer() {
    set_game_command_result_consumer(consume_authoritative_game_command_result);
}

void send_exchange_action_result(const Player* player, world_tile exchange_tile, u64 exchange_id,
                                 EXCHANGE_ACTION_RESULT result) {
    (void)player;
    (void)exchange_tile;
    (void)exchange_id;
    (void)result;
}

void send_exchange_items_snapshot(const Exchange* exchange, player_id player) {
    (void)exchange;
    (void)player;
}
