// An exchange world for one test: the item world with one exchange standing on a ready chunk,
// players in the players table, the exchange id counters back at 1, helpers that give them goods there, the committed
// changes caught as the server's consumers would receive them, and a check that the books and the asset ledger agree.
// The players table and the change consumer are emptied again afterwards.
#pragma once

#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

#include "game/exchange/exchange.h"
#include "game/simulation/committed_change_journal.h"
#include "support/item_world.h"

struct ExchangeWorldFixture : ItemWorldFixture {
    static constexpr world_tile exchange_tile{8, 8};
    Exchange* exchange = nullptr;  // blocks keep their address while their chunk is loaded

    void SetUp() override;
    void TearDown() override;

    void add_players(std::initializer_list<u64> ids);
    // Credits free goods to the player at the exchange.
    void give(player_id player, ITEM_TYPE kind, s64 count);
    s64 free_amount(player_id player, ITEM_TYPE kind) const;
    s64 reserved_amount(player_id player, ITEM_TYPE kind) const;
    // Commits the frame's journals and answers what the consumer received, in journal order.
    std::vector<CommittedWorldChange> take_changes();
};

// Every book of the exchange keeps its rules: each level is linked both ways, holds only resting
// orders of its price that point at it, sums their volumes, stands in its heap at the index it
// knows and in its price table; the heaps are in order; no book is crossed; every resting order of
// the tables is in a level. And each player's reserved goods are exactly what its resting orders
// hold (a bid price x volume gold, an ask volume units).
::testing::AssertionResult exchange_books_consistent(Exchange& exchange);

// The sum of the live stacks of the kind at the exchange, free and reserved, over every player.
s64 exchange_total(const Exchange& exchange, ITEM_TYPE kind);
