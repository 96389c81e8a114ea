// Households: the players logged in from one network address. What the world keeps or does for a
// player that every new account would otherwise bring afresh (its elf workers and animals, the chunks
// its subscriptions bring, its debug queries) is shared by its household, so that logging in more
// accounts from one address brings no more of it. The network adapters name a player's household at
// its full login and forget it at its logout; a player logged in from nowhere is a household of its
// own.
//
// Main thread only: the logins and logouts, and the command drain that reads it.
#pragma once

#include <vector>

#include "engine/types.h"
#include "game/object/ids.h"

// The player joins the household of the address (an IPv4 address as the network keeps it), leaving
// any other.
void join_household(player_id player, u32 address);
void leave_household(player_id player);
// The players of the player's household, itself among them; the player alone when it is in none.
std::vector<player_id> household_members(player_id player);
// Names the player's household: its address's while it is in one, else its own. Keys of addresses
// and of players never meet.
u64 household_key(player_id player);
u64 address_household_key(u32 address);
void reset_player_households();
