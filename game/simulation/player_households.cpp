#include "game/simulation/player_households.h"

#include <boost/unordered/unordered_flat_map.hpp>

namespace {

// Player ids never reach the high bit; an address's key always has it.
constexpr u64 address_key_bit = u64{1} << 63;

boost::unordered_flat_map<player_id, u32, std::hash<player_id>> address_of_player;
boost::unordered_flat_map<u32, std::vector<player_id>> players_of_address;
// One entry per account that has logged in this run; an account is in the list of its last address
// alone.
boost::unordered_flat_map<player_id, u32, std::hash<player_id>> last_address_of_account;
boost::unordered_flat_map<u32, std::vector<player_id>> accounts_of_address;

void note_last_address(player_id player, u32 address) {
    const auto [found, fresh] = last_address_of_account.try_emplace(player, address);
    if (!fresh) {
        if (found->second == address) return;
        const auto accounts = accounts_of_address.find(found->second);
        std::erase(accounts->second, player);
        if (accounts->second.empty()) accounts_of_address.erase(accounts);
        found->second = address;
    }
    accounts_of_address[address].push_back(player);
}

}  // namespace

void join_household(player_id player, u32 address) {
    leave_household(player);
    address_of_player[player] = address;
    players_of_address[address].push_back(player);
    note_last_address(player, address);
}

void leave_household(player_id player) {
    const auto found = address_of_player.find(player);
    if (found == address_of_player.end()) return;
    const auto members = players_of_address.find(found->second);
    std::erase(members->second, player);
    if (members->second.empty()) players_of_address.erase(members);
    address_of_player.erase(found);
}

std::vector<player_id> address_accounts(player_id player) {
    const auto found = last_address_of_account.find(player);
    if (found == last_address_of_account.end()) return {player};
    return accounts_of_address.at(found->second);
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
    last_address_of_account.clear();
    accounts_of_address.clear();
}
