#include "game/simulation/players_table.h"

#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "game/simulation/player.h"
#include "game/task/task_manager.h"
#include "game/task/task_storage.h"

namespace {

// The records in the order they were added, and their positions by id.
std::vector<Player> players;
boost::unordered_flat_map<player_id, std::size_t, std::hash<player_id>> player_positions;

constexpr s64 spawn_spiral_length = 64;

void deinit_player(Player& player) {
    if (player.task_manager) {
        if (player.task_manager->tasks) reset_task_storage(*player.task_manager->tasks);
        player.task_manager.reset();
    }
    player.selected_korbu = {};
}

}  // namespace

Player player_defaults() {
    return Player{};
}

Player* add_player(Player player) {
    if (player_positions.contains(player.id)) return nullptr;
    player_positions.emplace(player.id, players.size());
    players.push_back(std::move(player));
    return &players.back();
}

Player* get_player(player_id id) {
    return id == player_id{} ? nullptr : get_account_player(id);
}

bool player_logged_in(player_id id) {
    const Player* player = get_player(id);
    return player != nullptr && player->logged_in;
}

Player* get_account_player(player_id id) {
    const auto entry = player_positions.find(id);
    return entry == player_positions.end() ? nullptr : &players[entry->second];
}

// Logins are the only callers, one per connecting client: a walk is cheap enough and cannot go
// stale when a name is changed in place.
Player* get_player(std::string_view username) {
    for (Player& player : players) {
        if (player.username == username) return &player;
    }
    return nullptr;
}

s64 player_count() {
    return static_cast<s64>(players.size());
}

Player* player_at(std::size_t position) {
    return position < players.size() ? &players[position] : nullptr;
}

void initialize_player_timetable(Player* player) {
    if (player == nullptr) return;
    player->timetable = default_player_timetable();
    if (player->timetable_revision == 0) player->timetable_revision = 1;
}

void deinit_authoritative_players() {
    for (Player& player : players) deinit_player(player);
    std::vector<Player>().swap(players);
    player_positions = {};
}

vec2l spawn_spiral_offset(s64 index) {
    const s64 steps = ((index % spawn_spiral_length) + spawn_spiral_length) % spawn_spiral_length;
    constexpr vec2l directions[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    vec2l at{0, 0};
    s64 leg_length = 1;
    s64 walked = 0;
    for (s64 leg = 0; walked < steps; ++leg) {
        const vec2l direction = directions[leg % 4];
        for (s64 i = 0; i < leg_length && walked < steps; ++i, ++walked) {
            at.x += direction.x;
            at.y += direction.y;
        }
        if (leg % 2 == 1) ++leg_length;
    }
    return at;
}
