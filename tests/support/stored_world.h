// The stored world of the restart tests, read straight from the database behind the server's back:
// the part of it that stays put while nobody works, the promise every stored state keeps, and the
// counts the tests wait on. Test thread only.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "engine/types.h"

// Players, owned blocks and tombstones, stockpiles, orders, transactions, goods by owner and kind,
// elf workers and tasks, as text to compare.
std::string stored_world(const std::string& url);
// Every stack has a slot, each player with a bundle has its gold and its elf workers (the starter
// one alone, or as many as `elves_of` gives for the player, with those it spawned), nobody has a
// second bundle, and the gold held for resting bids is what they promise.
void expect_stored_state_sound(const std::string& url, const std::map<u64, s64>& elves_of = {});
// What an exchange holds reserved of the kind for each owner is what the owner's resting orders
// promise (`promised_by_owner` gives owner and amount), plus at most what its withdrawals still fetch.
void expect_exchange_holds_its_promises(const std::string& url, std::string_view item,
                                        const std::string& promised_by_owner);

// The owner's standing blocks of the kind, as "id|x|y" rows by id.
std::string owned_blocks_of_type(u64 owner, std::string_view type);
s64 felled_trees(const std::string& url);
// Walls whose build is done.
s64 walls_standing(const std::string& url);
s64 tasks_of_type(const std::string& url, s64 type);

inline constexpr s64 exchange_deposit_task_type = 5;
