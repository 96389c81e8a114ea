#include "targets/server/adapters/network/onboarding.h"

std::vector<PendingStarterState>& pending_starter_states() {
    static std::vector<PendingStarterState> states;
    return states;
}
std::vector<player_id>& pending_starting_bundle_markers() {
    static std::vector<player_id> markers;
    return markers;
}
void reset_onboarding_state() {
    pending_starter_states().clear();
    pending_starting_bundle_markers().clear();
}
bool ensure_player_home_claim_and_starter_state(player_id) {
    return false;
}
void queue_starter_state_if_needed(player_id, chunk_key) {}
void process_pending_starter_states() {}
bool issue_starter_state_if_possible(PendingStarterState&) {
    return false;
}
std::optional<world_tile> find_starter_spawn_tile_near_home(chunk_key) {
    return std::nullopt;
}
std::optional<world_tile> find_traversable_tile_in_ready_chunk(chunk_key) {
    return std::nullopt;
}
bool issue_starting_bundle_if_needed(player_id, world_tile) {
    return false;
}
s64 flush_pending_starting_bundle_markers() {
    return 0;
}
std::optional<world_tile> find_player_spawn_tile(player_id) {
    return std::nullopt;
}
void handle_rpc_spawn_elf(world_tile) {}
