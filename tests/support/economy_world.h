// An economy for one test: a game root of its own holding the default economy file, the economy
// runtime reset and its configuration loaded from that file, and helpers that feed the economy's
// copies as the change consumers would (holdings, quotes, fills, accepted production events) and
// add players to the players table. Everything is reset again afterwards.
#pragma once

#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "game/economy/economic_production_event.h"
#include "game/object/object.h"
#include "support/temp_directory.h"

struct EconomyProductionLineSpec {
    ITEM_TYPE item_type = ITEM_TYPE::NONE;
    s64 quantity = 0;
    ECONOMIC_FLOW_DIRECTION direction = ECONOMIC_FLOW_DIRECTION::OUTPUT;
};

// The economy's state for the life of the value; a member of a fixture, or a local.
struct ScopedEconomy {
    TempDirectory root;
    std::string previous_root;

    ScopedEconomy();
    ~ScopedEconomy();
    ScopedEconomy(const ScopedEconomy&) = delete;
    ScopedEconomy& operator=(const ScopedEconomy&) = delete;

    // Writes `text` as the game root's economy file.
    void write_economy_file(const std::string& text) const;
};

struct EconomyFixture : ::testing::Test {
    ScopedEconomy economy;

    void TearDown() override;

    // Accounting from `epoch` with `open_day` open; the first day is the open day, with the
    // frozen base prices the live ones.
    void start_accounting(f64 epoch, s64 open_day);
    void add_players(std::initializer_list<u64> ids);
    void hold(u64 stack_id, u64 owner, ITEM_TYPE kind, s64 count);
    void trade(u64 transaction_id, u64 buyer, u64 seller, ITEM_TYPE kind, s64 price, s64 volume, f64 when);
    void quote(u64 order_id, u64 owner, ITEM_TYPE kind, s64 price, s64 volume, bool is_bid);
    // Accepts an event of the producer at the time with the given lines.
    void produce(u64 event_id, u64 producer, f64 when, std::initializer_list<EconomyProductionLineSpec> lines);
};

// A time inside the day: `seconds` past its start.
f64 economy_day_time(s64 day, f64 seconds = 3600.0);
