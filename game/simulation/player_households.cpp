#include "game/simulation/player_households.h"

#include <boost/unordered/unordered_flat_map.hpp>

namespace {

// Player ids never reach the high bit; an address's key always has it.
constexpr u64 address_key_bit = u64{1} << 63;

boost::unordered_flat_map<player_id, u32, std::hash<player_id>> address_of_player;
boost::unordered_flat_map<u32, std::vector<player_id>> players_of_address;

}  // namespace

void join_household(player_id player, u32 address) {
    leave_household(player);
    address_of_player[player] = address;
    players_of_address[address].push_back(player);
}

void leave_household(player_id player) {
    const auto found = address_of_player.find(player);
    if (found == address_of_player.end()) return;
    const auto members = players_of_address.find(found->second);
    std::erase(members->second, player);
    if (members->second.empty()) players_of_address.erase(members);
    address_of_player.erase(found);
}

std::vector<player_id> household_members(player_id player) {
    const auto found = address_of_player.find(player);
    if (found == address_of_player.end()) return {player};
    return players_of_address.at(found->second);
}

u64 household_key(player_id player) {
    const auto found = address_of_player.find(player);
    if (found == address_of_player.end()) return player.value & ~address_key_bit;
    return address_household_key(found->second);
}

u64 address_household_key(u32 address) {
    return address_key_bit | address;
}

void reset_player_households() {
    address_of_player.clear();
    players_of_address.clear();
}
