#include "targets/server/adapters/persistence/player_timetable_persistence.h"

#include "game/simulation/game_command_queue.h"

bool persist_player_timetable(const Player& player) {
    (void)player;
    return true;
}

void install_player_timetable_persister() {
    set_player_timetable_persister(persist_player_timetable);
}

void flush_player_timetable_persistence_retries() {}

void reset_player_timetable_persistence_retries() {}
