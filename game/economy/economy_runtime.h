// The economy runtime: the one record of the daily economy's state. The economy never reads the
// world, the exchanges or the database when it values a day; it keeps copies of its own, fed by
// the committed changes of each frame: every live item stack (holdings), every resting exchange
// order (quotes), the fills (trades) and accepted production events of the days not yet closed;
// and beside them what is still read of the closed days' final prices, records and players'
// closing wealth (economy_past.h).
//
// Main thread only. The chunk-group threads never touch it: the production events they record wait
// in their group until the frame's commit accepts them (economic_production_recording.h), and
// the event id counter is the only economy state that several threads share.
#pragma once

#include <array>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "engine/types.h"
#include "game/economy/economic_price.h"
#include "game/economy/economic_production_event.h"
#include "game/economy/economy_arithmetic.h"
#include "game/economy/economy_config.h"
#include "game/economy/economy_daily_record.h"
#include "game/exchange/transaction.h"
#include "game/item/item_stack.h"
#include "game/object/ids.h"

// The economy's copy of a live item stack: a count of 1 or more, never DESTROYED.
struct EconomyHolding {
    item_id id{};
    player_id owner_id{};  // 0 for none
    ITEM_TYPE item_type = ITEM_TYPE::NONE;
    s64 count = 0;
    ITEM_STATE state = ITEM_STATE::NONE;
};

// What the counted holdings of one kind add up to. A holding counts for wealth when it has an
// owner: the copy keeps ownerless stacks too, which count for nobody.
struct EconomyHoldingTotal {
    s128 count = 0;
    s64 holdings = 0;
};
inline bool economy_holding_counts(const EconomyHolding& holding) {
    const bool destroyed = (to_underlying(holding.state) & to_underlying(ITEM_STATE::DESTROYED)) != 0;
    return holding.owner_id != player_id{} && holding.count >= 1 && !destroyed;
}

// An accepted production event as the economy keeps it: the event with only the lines it holds, so
// that each of the day's many events does not carry room for the most lines any event may have.
struct EconomyAcceptedEvent {
    economic_event_id id{};
    player_id producer_id{};
    f64 game_created = 0.0;
    world_tile location{};
    ECONOMIC_PRODUCTION_KIND kind = ECONOMIC_PRODUCTION_KIND::HARVEST;
    u64 source_id = 0;
    s32 line_count = 0;                         // as the event gave it
    std::vector<EconomicProductionLine> lines;  // its first `line_count` lines, at most the limit
};
EconomyAcceptedEvent economy_keep_event(const EconomicProductionEvent& event);
EconomicProductionEvent economy_event_of(const EconomyAcceptedEvent& kept);

// One total per item kind, by the kind's value.
inline constexpr std::size_t economy_item_kind_count = 12;
using EconomyHoldingTotals = std::array<EconomyHoldingTotal, economy_item_kind_count>;

// The economy's copy of a resting order, named by (`exchange_id`, `order_id`, `is_bid`): a bid and
// an ask may share an order id.
struct EconomyQuote {
    block_id exchange_id{};
    u64 order_id = 0;  // never 0 in the list
    player_id owner_id{};
    ITEM_TYPE item_type = ITEM_TYPE::NONE;  // never NONE in the list
    s64 price = 0;                          // limit price in gold per unit
    s64 volume = 0;                         // remaining; 0 is kept, and skipped by the book price
    bool is_bid = false;
};

// The economy's copy of one fill, with the exchange it happened at.
struct EconomyTradeRecord {
    block_id exchange_id{};
    Transaction transaction{};  // a fresh one's `game_created` is -1.0
};

inline constexpr f64 economy_no_accounting_epoch = -1.0;

// A player's closing wealth is kept at most once per day, so (day, owner) names it.
struct EconomyPlayerDayKey {
    s64 game_day = 0;
    player_id owner_id{};

    friend bool operator==(const EconomyPlayerDayKey&, const EconomyPlayerDayKey&) = default;
};
struct EconomyPlayerDayKeyHash {
    std::size_t operator()(const EconomyPlayerDayKey& key) const noexcept;
};

// A kind's final price is kept at most once per day, so (day, kind) names it.
struct EconomyDayKindKey {
    s64 game_day = 0;
    ITEM_TYPE item_type = ITEM_TYPE::NONE;

    friend bool operator==(const EconomyDayKindKey&, const EconomyDayKindKey&) = default;
};
struct EconomyDayKindKeyHash {
    std::size_t operator()(const EconomyDayKindKey& key) const noexcept;
};

struct EconomyRuntime {
    bool initialised = false;  // until set, no day closes
    // When accounting began, in world-clock seconds; trades and events from before it are left
    // out. With no epoch (-1.0) every trade and event of a non-negative time counts.
    f64 accounting_epoch = economy_no_accounting_epoch;
    s64 open_day = 0;  // the day not yet closed; 1 or more once initialised
    s64 first_day = 0;
    bool first_day_partial = false;  // accounting began after the start of `first_day`
    boost::unordered_flat_map<item_id, EconomyHolding, std::hash<item_id>> holdings;
    // The counted holdings summed by kind, over all owners and per owner, kept with every change of
    // `holdings` (economy_projections.h), so that a snapshot values the world and one player
    // without walking every stack. Holdings of a kind beyond the table are only counted.
    EconomyHoldingTotals holding_totals{};
    boost::unordered_flat_map<player_id, EconomyHoldingTotals, std::hash<player_id>> owner_holding_totals;
    s64 holdings_of_other_kinds = 0;
    std::vector<EconomyQuote> quotes;  // in projection order
    boost::unordered_flat_map<transaction_id, EconomyTradeRecord, std::hash<transaction_id>> trades;
    // The ids in `trades` of each economic day, each id once under the day of its record: a day's
    // prices read that day's trades only, however many earlier days traded.
    boost::unordered_flat_map<s64, std::vector<transaction_id>> trade_days;
    boost::unordered_flat_map<economic_event_id, EconomyAcceptedEvent, std::hash<economic_event_id>> accepted_events;
    // The ids in `accepted_events` of each economic day, in acceptance order: a day's output reads
    // that day's events only.
    boost::unordered_flat_map<s64, std::vector<economic_event_id>> event_days;
    std::vector<EconomicItemPrice> final_prices;  // at most one per (day, kind), in closing order
    // The place of each entry of `final_prices`: a close, and a restore, store each one after
    // asking whether it is there.
    boost::unordered_flat_map<EconomyDayKindKey, std::size_t, EconomyDayKindKeyHash> final_price_index;
    std::vector<EconomyDailyRecord> daily_records;
    std::vector<EconomyDailyPlayerWealth> daily_player_wealth;
    // The place of each entry of `daily_player_wealth`: a close stores one per player.
    boost::unordered_flat_map<EconomyPlayerDayKey, std::size_t, EconomyPlayerDayKeyHash> daily_player_wealth_index;
};

// Read access for the code that values days and for the writers of closed days.
const EconomyRuntime& economy_runtime();
// The writable record, for the economy's own operations only.
EconomyRuntime& economy_runtime_mutable();

// Empties every copy and closed day, the frozen configuration and, unless kept, the live one; back
// to no epoch, day 0, not initialised, and the next event id 1.
void economy_reset_runtime(bool keep_config);
// Starts accounting: loads the live configuration when none is loaded, takes the epoch, an open
// day of at least 1, the first day (the open day when the given one is below 1) with its partial
// flag (when not given, whether the day began before the epoch), the frozen entries (empty: the
// live ones), and marks the runtime initialised.
void economy_initialize_runtime(f64 accounting_epoch, s64 open_day, const std::vector<EconomyItemConfig>& frozen,
                                s64 first_day, bool first_day_partial);

// True when a trade or event of that time counts: at or after the epoch, never for NaN.
bool economy_counts_from_epoch(f64 game_created);
