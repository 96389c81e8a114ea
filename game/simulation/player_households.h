// Households: the players logged in from one network address. What the world does for a player that
// every new account would otherwise bring afresh (the chunks its subscriptions bring, its debug
// queries) is shared by its household, so that logging in more accounts from one address brings no
// more of it. The network adapters name a player's household at its full login and forget it at its
// logout; a player logged in from nowhere is a household of its own.
//
// What an account keeps standing (its elf workers and animals) outlasts its session, so an address's
// share of it counts the accounts whose last login came from it, logged in or not. That address is
// kept for the run, in memory: a restarted server knows an account's address again at its next
// login, and until then counts the account for none.
//
// Main thread only: the logins and logouts, and the command drain that reads it.
#pragma once

#include <vector>

#include "engine/types.h"
#include "game/object/ids.h"

// The player joins the household of the address (an IPv4 address as the network keeps it), leaving
// any other, and the address becomes its last.
void join_household(player_id player, u32 address);
// The player leaves its household; its last address stays.
void leave_household(player_id player);
// The accounts whose last login this run came from the player's last address, logged in or not, the
// player among them; the player alone when it has logged in from no address this run.
std::vector<player_id> address_accounts(player_id player);
// Names the player's household: its address's while it is in one, else its own. Keys of addresses
// and of players never meet.
u64 household_key(player_id player);
u64 address_household_key(u32 address);
// Forgets the households and the last addresses: the world they belong to is gone.
void reset_player_households();
