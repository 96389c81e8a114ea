#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "game/economy/economy_arithmetic.h"
#include "game/economy/economy_daily_close.h"
#include "game/economy/economy_daily_record.h"
#include "game/economy/economy_event_acceptance.h"
#include "game/economy/economy_output.h"
#include "game/economy/economy_persistence_port.h"
#include "game/economy/economy_prices.h"
#include "game/economy/economy_projections.h"
#include "game/economy/economy_runtime.h"
#include "game/economy/economy_valuation.h"
#include "support/economy_world.h"

namespace {

constexpr s64 s64_max = std::numeric_limits<s64>::max();
constexpr auto OUT = ECONOMIC_FLOW_DIRECTION::OUTPUT;
constexpr auto IN = ECONOMIC_FLOW_DIRECTION::INPUT;

std::vector<std::pair<s64, s64>> handed_days;
void catch_finalized_day(s64 closed_day, s64 next_open_day) {
    handed_days.emplace_back(closed_day, next_open_day);
}

struct EconomyDailyClose : EconomyFixture {
    void SetUp() override {
        handed_days.clear();
        set_economy_persistence_hooks({nullptr, &catch_finalized_day});
        // Accounting began at 06:00 of day 1, as on a fresh world.
        start_accounting(economy_day_time(1, 21600.0), 1);
        add_players({1, 2, 3});
    }
    void TearDown() override {
        set_economy_persistence_hooks({});
        EconomyFixture::TearDown();
    }

    static const EconomicItemPrice& final_price(s64 day, ITEM_TYPE kind) {
        for (const EconomicItemPrice& price : economy_runtime().final_prices) {
            if (price.game_day == day && price.item_type == kind) return price;
        }
        ADD_FAILURE() << "no final price day=" << day;
        static const EconomicItemPrice none{};
        return none;
    }
};

struct PriceCase {
    ITEM_TYPE kind;
    s64 price;
    ECONOMIC_PRICE_SOURCE source;
    s64 eligible_volume;
    s64 quote_depth;
};

void expect_prices(s64 day, const std::vector<PriceCase>& cases) {
    for (const PriceCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "day " << day << " kind " << static_cast<int>(c.kind));
        const EconomicItemPrice& price = EconomyDailyClose::final_price(day, c.kind);
        EXPECT_EQ(price.price, c.price);
        EXPECT_EQ(price.source, c.source);
        EXPECT_EQ(price.eligible_volume, c.eligible_volume);
        EXPECT_EQ(price.quote_depth, c.quote_depth);
        EXPECT_EQ(price.confidence, c.source == ECONOMIC_PRICE_SOURCE::MARKET_VWAP ? ECONOMIC_CONFIDENCE::QUALIFIED
                                                                                   : ECONOMIC_CONFIDENCE::LOW);
        EXPECT_EQ(price.status, ECONOMIC_PRICE_STATUS::FINAL);
    }
}

}  // namespace

TEST(EconomyDays, DayNumbersOfTimes) {
    EXPECT_EQ(economy_day_from_created(-1.0), 0);
    EXPECT_EQ(economy_day_from_created(0.0), 1);
    EXPECT_EQ(economy_day_from_created(86399.999), 1);
    EXPECT_EQ(economy_day_from_created(86400.0), 2);
}

TEST(EconomyDays, NothingClosesBeforeAccountingStarts) {
    ScopedEconomy economy;
    economy_advance_day(economy_day_time(9));
    EXPECT_EQ(economy_runtime().open_day, 0);
    EXPECT_TRUE(economy_runtime().final_prices.empty());
}

// A first day of trades, quotes, holdings and production, closed when the clock enters day 2; then
// a jump from day 2 to day 5 closes day 2 from its own trades and days 3 and 4 with carried prices.
TEST_F(EconomyDailyClose, ADayClosesWithPricesOutputAndWealthFromItsTradesAndProduction) {
    const f64 day1 = economy_day_time(1, 40000.0);
    trade(1, 1, 2, ITEM_TYPE::LOG, 3, 12, day1);
    trade(2, 1, 3, ITEM_TYPE::LOG, 4, 8, day1);
    trade(3, 1, 1, ITEM_TYPE::LOG, 50, 100, day1);                        // a self-trade
    trade(4, 1, 2, ITEM_TYPE::LOG, 100, 50, economy_day_time(1, 100.0));  // before the epoch
    trade(5, 1, 2, ITEM_TYPE::LOG, 5, 20, economy_day_time(2));           // the next day
    trade(6, 1, 2, ITEM_TYPE::BERRY, 9, 9, day1);                         // too little volume
    trade(7, 1, 2, ITEM_TYPE::ITEMBED, 3, 1, day1);
    trade(8, 2, 1, ITEM_TYPE::ITEMBED, 4, 1, day1);  // 3.5 rounds up
    trade(9, 1, 2, ITEM_TYPE::GOLD, 7, 50, day1);    // never a market
    trade(1, 1, 2, ITEM_TYPE::LOG, 3, 12, day1);     // projected again: counted once
    trade(10, 1, 2, ITEM_TYPE::LOG, 90, 30, day1);
    trade(10, 1, 2, ITEM_TYPE::LOG, 90, 30, economy_day_time(7));  // moved to a later day
    quote(1, 1, ITEM_TYPE::BREAD, 10, 4, true);
    quote(2, 2, ITEM_TYPE::BREAD, 13, 5, false);
    quote(3, 1, ITEM_TYPE::IRONOREITEM, 5, 5, true);  // thinner than 8
    quote(4, 2, ITEM_TYPE::IRONOREITEM, 6, 9, false);
    hold(1, 1, ITEM_TYPE::GOLD, 5);
    hold(2, 1, ITEM_TYPE::BREAD, 3);
    hold(3, 1, ITEM_TYPE::LOG, 10);
    hold(4, 2, ITEM_TYPE::LOG, 20);
    hold(5, 0, ITEM_TYPE::LOG, 100);  // nobody's
    produce(1, 2, day1, {{ITEM_TYPE::LOG, 64, OUT}});
    produce(2, 1, day1, {{ITEM_TYPE::LOG, 16, IN}, {ITEM_TYPE::ITEMBED, 1, OUT}});
    produce(3, 2, economy_day_time(2), {{ITEM_TYPE::LOG, 10, OUT}});

    economy_advance_day(economy_day_time(1, 86399.0));
    EXPECT_TRUE(handed_days.empty());
    economy_advance_day(economy_day_time(2, 10.0));
    EXPECT_EQ(handed_days, (std::vector<std::pair<s64, s64>>{{1, 2}}));
    EXPECT_EQ(economy_runtime().open_day, 2);

    expect_prices(1, {
                         {ITEM_TYPE::LOG, 3, ECONOMIC_PRICE_SOURCE::MARKET_VWAP, 20, 0},
                         {ITEM_TYPE::ITEMBED, 4, ECONOMIC_PRICE_SOURCE::MARKET_VWAP, 2, 0},
                         {ITEM_TYPE::BREAD, 11, ECONOMIC_PRICE_SOURCE::BOOK_MIDPOINT, 0, 4},
                         {ITEM_TYPE::IRONOREITEM, 4, ECONOMIC_PRICE_SOURCE::BASE, 0, 0},
                         {ITEM_TYPE::BERRY, 2, ECONOMIC_PRICE_SOURCE::BASE, 9, 0},
                         {ITEM_TYPE::GOLD, 1, ECONOMIC_PRICE_SOURCE::BASE, 0, 0},
                         {ITEM_TYPE::AXE, 3, ECONOMIC_PRICE_SOURCE::BASE, 0, 0},
                     });
    EXPECT_EQ(economy_runtime().final_prices.size(), 11u);

    const EconomyDailyRecord* record = economy_find_daily_record(1);
    ASSERT_NE(record, nullptr);
    const EconomicGDP& gdp = record->gdp;
    EXPECT_EQ(gdp.nominal_output, 64 * 3 + 1 * 4);
    EXPECT_EQ(gdp.nominal_inputs, 16 * 3);
    EXPECT_EQ(gdp.nominal_value_added, 196 - 48);
    EXPECT_EQ(gdp.real_output, 64 * 1 + 1 * 20);  // the frozen base prices
    EXPECT_EQ(gdp.real_inputs, 16);
    EXPECT_EQ(gdp.real_value_added, 84 - 16);
    EXPECT_EQ(gdp.event_count, 2);
    EXPECT_TRUE(gdp.valid);
    EXPECT_TRUE(gdp.partial);
    EXPECT_EQ(gdp.status, ECONOMIC_PRICE_STATUS::FINAL);
    EXPECT_EQ(record->world_wealth, 5 + 3 * 11 + 30 * 3);
    EXPECT_EQ(record->gold_supply, 5);
    EXPECT_TRUE(record->world_wealth_valid);

    const EconomyDailyPlayerWealth* first = economy_find_daily_player_wealth(player_id{1}, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->wealth.gold, 5);
    EXPECT_EQ(first->wealth.non_gold_value, 33 + 30);
    EXPECT_EQ(first->wealth.total, 68);
    EXPECT_TRUE(first->wealth.valid);
    ASSERT_EQ(first->wealth.lines.size(), 2u);
    const EconomicWealthLine* bread =
        economy_find_item_line(const_cast<std::vector<EconomicWealthLine>&>(first->wealth.lines), ITEM_TYPE::BREAD);
    ASSERT_NE(bread, nullptr);
    EXPECT_EQ(bread->quantity, 3);
    EXPECT_EQ(bread->unit_price, 11);
    EXPECT_EQ(bread->value, 33);
    EXPECT_EQ(bread->price_source, ECONOMIC_PRICE_SOURCE::BOOK_MIDPOINT);
    EXPECT_EQ(economy_find_daily_player_wealth(player_id{2}, 1)->wealth.total, 60);
    const EconomyDailyPlayerWealth* empty = economy_find_daily_player_wealth(player_id{3}, 1);
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->wealth.valid);
    EXPECT_EQ(empty->wealth.total, 0);
    EXPECT_TRUE(empty->wealth.lines.empty());

    // Three days pass in one frame: day 2 priced from its own trade, days 3 and 4 carried.
    economy_advance_day(economy_day_time(5));
    EXPECT_EQ(handed_days, (std::vector<std::pair<s64, s64>>{{1, 2}, {2, 3}, {3, 4}, {4, 5}}));
    EXPECT_EQ(economy_runtime().open_day, 5);
    expect_prices(2, {
                         {ITEM_TYPE::LOG, 5, ECONOMIC_PRICE_SOURCE::MARKET_VWAP, 20, 0},
                         {ITEM_TYPE::BREAD, 11, ECONOMIC_PRICE_SOURCE::BOOK_MIDPOINT, 0, 4},
                         {ITEM_TYPE::IRONOREITEM, 4, ECONOMIC_PRICE_SOURCE::CARRIED, 0, 0},
                     });
    for (s64 day : {3, 4}) {
        expect_prices(day, {
                               {ITEM_TYPE::LOG, 5, ECONOMIC_PRICE_SOURCE::CARRIED, 0, 0},
                               {ITEM_TYPE::BREAD, 11, ECONOMIC_PRICE_SOURCE::CARRIED, 0, 0},
                               {ITEM_TYPE::GOLD, 1, ECONOMIC_PRICE_SOURCE::CARRIED, 0, 0},
                           });
    }
    EXPECT_EQ(economy_find_daily_record(2)->gdp.nominal_output, 50);
    EXPECT_EQ(economy_find_daily_record(2)->gdp.real_output, 10);
    EXPECT_FALSE(economy_find_daily_record(2)->gdp.partial);
    EXPECT_EQ(economy_find_daily_record(3)->gdp.event_count, 0);
    EXPECT_TRUE(economy_find_daily_record(3)->gdp.valid);
    EXPECT_EQ(economy_find_daily_player_wealth(player_id{1}, 4)->wealth.total, 5 + 33 + 50);
    EXPECT_EQ(economy_previous_closing_wealth(player_id{1}, 5), 88);
    EXPECT_EQ(economy_previous_closing_wealth(player_id{1}, 2), 68);
    EXPECT_EQ(economy_previous_closing_wealth(player_id{1}, 1), 0);
}

TEST_F(EconomyDailyClose, AClosedDaysEventsGoADayAfterItsClose) {
    produce(1, 1, economy_day_time(1, 80000.0), {{ITEM_TYPE::LOG, 64, OUT}});
    produce(2, 1, economy_day_time(2, 100.0), {{ITEM_TYPE::LOG, 64, OUT}});
    produce(3, 1, economy_day_time(3, 100.0), {{ITEM_TYPE::LOG, 64, OUT}});
    economy_advance_day(economy_day_time(2));  // day 1 closes; its events wait for their retries
    for (u64 id = 1; id <= 3; ++id) EXPECT_NE(economy_find_accepted_event(economic_event_id{id}), nullptr) << id;
    economy_advance_day(economy_day_time(3));
    EXPECT_EQ(economy_find_accepted_event(economic_event_id{1}), nullptr);
    EXPECT_NE(economy_find_accepted_event(economic_event_id{2}), nullptr);
    EXPECT_EQ(economy_find_daily_record(1)->gdp.event_count, 1);
    EXPECT_EQ(economy_find_daily_record(2)->gdp.event_count, 1);
    economy_advance_day(economy_day_time(6));  // several days at once
    EXPECT_EQ(economy_find_accepted_event(economic_event_id{2}), nullptr);
    EXPECT_EQ(economy_find_accepted_event(economic_event_id{3}), nullptr);
    EXPECT_EQ(economy_find_daily_record(3)->gdp.event_count, 1);
}

TEST_F(EconomyDailyClose, AClosedDayIsFinal) {
    economy_advance_day(economy_day_time(2));
    const EconomicItemPrice berry = final_price(1, ITEM_TYPE::BERRY);
    economy_store_final_price(berry);
    EXPECT_EQ(economy_runtime().final_prices.size(), 11u);
    EconomicItemPrice changed = berry;
    changed.price += 1;
    EXPECT_DEATH(economy_store_final_price(changed),
                 "attempted to mutate final economic price day=1 item=Berry old=2 new=3");
    changed = berry;
    changed.source = ECONOMIC_PRICE_SOURCE::CARRIED;
    EXPECT_DEATH(economy_store_final_price(changed), "attempted to mutate final economic price");

    EconomyDailyRecord record = *economy_find_daily_record(1);
    record.world_wealth = 99;  // only the value added is compared
    economy_store_daily_record(record);
    EXPECT_EQ(economy_runtime().daily_records.size(), 1u);
    EXPECT_EQ(economy_find_daily_record(1)->world_wealth, 0);
    record.gdp.nominal_value_added = 1;
    EXPECT_DEATH(economy_store_daily_record(record), "attempted to mutate final GDP day=1");

    EconomicWealthSnapshot later;
    later.owner_id = player_id{1};
    later.total = 500;
    economy_store_daily_player_wealth(1, later);
    EXPECT_EQ(economy_find_daily_player_wealth(player_id{1}, 1)->wealth.total, 0);
    EXPECT_EQ(economy_runtime().daily_player_wealth.size(), 3u);
}

TEST_F(EconomyDailyClose, TheBookGivesAPriceOnlyWhenItsBestQuotesAreDeepAndApart) {
    const struct {
        const char* name;
        std::vector<EconomyQuote> quotes;
        EconomyBookMidpoint expected;
    } cases[] = {
        {"10 and 13",
         {{block_id{1}, 1, player_id{1}, ITEM_TYPE::BREAD, 10, 6, true},
          {block_id{2}, 2, player_id{2}, ITEM_TYPE::BREAD, 13, 4, false}},
         {11, 4, true}},
        {"equal prices",
         {{block_id{1}, 1, player_id{1}, ITEM_TYPE::BREAD, 12, 4, true},
          {block_id{1}, 2, player_id{2}, ITEM_TYPE::BREAD, 12, 4, false}},
         {12, 4, true}},
        {"crossed",
         {{block_id{1}, 1, player_id{1}, ITEM_TYPE::BREAD, 12, 4, true},
          {block_id{1}, 2, player_id{2}, ITEM_TYPE::BREAD, 11, 4, false}},
         {}},
        {"one side", {{block_id{1}, 1, player_id{1}, ITEM_TYPE::BREAD, 12, 4, true}}, {}},
        {"same owner first",
         {{block_id{1}, 1, player_id{1}, ITEM_TYPE::BREAD, 10, 4, true},
          {block_id{1}, 2, player_id{1}, ITEM_TYPE::BREAD, 13, 4, false},
          {block_id{1}, 3, player_id{2}, ITEM_TYPE::BREAD, 10, 4, true}},
         {}},
        {"depth summed at the best price",
         {{block_id{1}, 1, player_id{1}, ITEM_TYPE::BREAD, 10, 2, true},
          {block_id{2}, 3, player_id{3}, ITEM_TYPE::BREAD, 10, 2, true},
          {block_id{1}, 4, player_id{3}, ITEM_TYPE::BREAD, 9, 50, true},
          {block_id{1}, 2, player_id{2}, ITEM_TYPE::BREAD, 14, 7, false}},
         {12, 4, true}},
        {"too thin",
         {{block_id{1}, 1, player_id{1}, ITEM_TYPE::BREAD, 10, 3, true},
          {block_id{1}, 2, player_id{2}, ITEM_TYPE::BREAD, 13, 9, false}},
         {}},
        {"empty quotes skipped",
         {{block_id{1}, 1, player_id{1}, ITEM_TYPE::BREAD, 11, 0, true},
          {block_id{1}, 2, player_id{1}, ITEM_TYPE::BREAD, 10, 5, true},
          {block_id{1}, 3, player_id{2}, ITEM_TYPE::BREAD, 13, 5, false},
          {block_id{1}, 4, player_id{2}, ITEM_TYPE::FLOUR, 12, 5, false}},
         {11, 5, true}},
        {"priceless quotes skipped",
         {{block_id{1}, 1, player_id{1}, ITEM_TYPE::BREAD, 0, 9, true},
          {block_id{1}, 2, player_id{1}, ITEM_TYPE::BREAD, 10, 5, true},
          {block_id{1}, 3, player_id{2}, ITEM_TYPE::BREAD, -4, 9, false},
          {block_id{1}, 4, player_id{2}, ITEM_TYPE::BREAD, 13, 5, false}},
         {11, 5, true}},
        {"huge prices",
         {{block_id{1}, 1, player_id{1}, ITEM_TYPE::BREAD, s64_max - 2, 4, true},
          {block_id{1}, 2, player_id{2}, ITEM_TYPE::BREAD, s64_max, s64_max, false}},
         {s64_max - 1, 4, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        economy_runtime_mutable().quotes.clear();
        for (const EconomyQuote& q : c.quotes) economy_project_quote(q);
        const EconomyBookMidpoint book = economy_book_midpoint(ITEM_TYPE::BREAD, 4);
        EXPECT_EQ(book.ok, c.expected.ok);
        EXPECT_EQ(book.price, c.expected.price);
        EXPECT_EQ(book.depth, c.expected.depth);
    }
}

// Values past the s64 range make their record not valid instead of wrapping; the sums themselves
// never wrap either, however many huge terms they take.
TEST_F(EconomyDailyClose, ValuesOutsideTheRangeMakeTheirRecordNotValid) {
    const f64 day1 = economy_day_time(1, 40000.0);
    trade(1, 1, 2, ITEM_TYPE::LOG, s64_max, s64_max, day1);
    trade(2, 1, 2, ITEM_TYPE::LOG, s64_max, s64_max, day1);
    trade(3, 1, 2, ITEM_TYPE::LOG, s64_max, s64_max, day1);
    trade(4, 1, 2, ITEM_TYPE::ITEMBED, s64_max, 20, day1);
    const EconomicItemPrice log = economy_calculate_item_price(ITEM_TYPE::LOG, 1, ECONOMIC_PRICE_STATUS::FINAL);
    EXPECT_EQ(log.source, ECONOMIC_PRICE_SOURCE::BASE);
    EXPECT_EQ(log.eligible_volume, 0);
    const EconomicItemPrice bed = economy_calculate_item_price(ITEM_TYPE::ITEMBED, 1, ECONOMIC_PRICE_STATUS::FINAL);
    EXPECT_EQ(bed.price, s64_max);
    EXPECT_EQ(bed.source, ECONOMIC_PRICE_SOURCE::MARKET_VWAP);

    for (u64 stack = 1; stack <= 4; ++stack) hold(stack, 1, ITEM_TYPE::GOLD, s64_max);
    hold(5, 2, ITEM_TYPE::ITEMBED, 2);
    hold(6, 3, ITEM_TYPE::BREAD, 1);
    produce(1, 1, day1, {{ITEM_TYPE::ITEMBED, 2, OUT}});
    for (u64 id = 2; id <= 5; ++id) produce(id, 1, day1, {{ITEM_TYPE::LOG, s64_max, IN}});
    economy_advance_day(economy_day_time(2));

    const EconomyDailyRecord& record = *economy_find_daily_record(1);
    EXPECT_FALSE(record.gdp.valid);
    EXPECT_EQ(record.gdp.event_count, 5);
    EXPECT_EQ(record.gdp.nominal_output, 0);
    EXPECT_EQ(record.gdp.real_inputs, 0);
    EXPECT_FALSE(record.world_wealth_valid);
    EXPECT_EQ(record.gold_supply, 0);

    const EconomicWealthSnapshot& rich = economy_find_daily_player_wealth(player_id{1}, 1)->wealth;
    EXPECT_FALSE(rich.valid);
    EXPECT_EQ(rich.gold, s64_max);  // what fitted
    EXPECT_EQ(rich.total, 0);
    const EconomicWealthSnapshot& beds = economy_find_daily_player_wealth(player_id{2}, 1)->wealth;
    EXPECT_FALSE(beds.valid);
    EXPECT_EQ(beds.non_gold_value, 0);
    EXPECT_EQ(beds.lines.size(), 1u);
    EXPECT_EQ(economy_find_daily_player_wealth(player_id{3}, 1)->wealth.total, 12);
}

TEST_F(EconomyDailyClose, AKindWithoutAPriceLeavesTheMeasuresNotValid) {
    hold(1, 1, ITEM_TYPE::BREAD, 3);
    hold(2, 1, ITEM_TYPE::GOLD, 4);
    hold(3, 1, ITEM_TYPE::LOG, 2);
    produce(1, 1, economy_day_time(1, 30000.0), {{ITEM_TYPE::BREAD, 1, OUT}});
    std::vector<EconomicItemPrice> prices;
    economy_build_prices(1, ECONOMIC_PRICE_STATUS::PROVISIONAL, &prices);
    std::erase_if(prices, [](const EconomicItemPrice& p) { return p.item_type == ITEM_TYPE::BREAD; });

    EXPECT_FALSE(economy_calculate_gdp(1, ECONOMIC_PRICE_STATUS::PROVISIONAL, prices, false).valid);
    const EconomyWorldWealth world = economy_world_wealth(prices);
    EXPECT_FALSE(world.valid);
    EXPECT_EQ(world.world_wealth, 4 + 2);  // what could be priced
    const EconomicWealthSnapshot wealth =
        economy_build_wealth(player_id{1}, 1, ECONOMIC_PRICE_STATUS::PROVISIONAL, prices);
    EXPECT_FALSE(wealth.valid);
    EXPECT_EQ(wealth.total, 0);
}

// The snapshot asks for the day's output many times while its events grow: asked again after more
// events, and at changed prices, it equals a walk over the whole day.
TEST_F(EconomyDailyClose, OutputAskedAgainAsEventsArriveEqualsAWalkOverTheWholeDay) {
    const f64 day1 = economy_day_time(1, 30000.0);
    const auto output = [](const std::vector<EconomicItemPrice>& prices) {
        return economy_calculate_gdp(1, ECONOMIC_PRICE_STATUS::PROVISIONAL, prices, false);
    };
    // The same prices in another order, which nothing remembered from an earlier call fits.
    const auto whole_day = [&](std::vector<EconomicItemPrice> prices) {
        std::reverse(prices.begin(), prices.end());
        return output(prices);
    };
    const auto expect_same = [](const EconomicGDP& asked, const EconomicGDP& walked) {
        EXPECT_EQ(asked.nominal_output, walked.nominal_output);
        EXPECT_EQ(asked.nominal_inputs, walked.nominal_inputs);
        EXPECT_EQ(asked.nominal_value_added, walked.nominal_value_added);
        EXPECT_EQ(asked.real_output, walked.real_output);
        EXPECT_EQ(asked.real_inputs, walked.real_inputs);
        EXPECT_EQ(asked.real_value_added, walked.real_value_added);
        EXPECT_EQ(asked.event_count, walked.event_count);
        EXPECT_EQ(asked.valid, walked.valid);
    };
    std::vector<EconomicItemPrice> prices;
    economy_build_prices(1, ECONOMIC_PRICE_STATUS::PROVISIONAL, &prices);
    ASSERT_FALSE(prices.empty());

    output(prices);
    produce(1, 1, day1, {{ITEM_TYPE::BREAD, 2, OUT}, {ITEM_TYPE::LOG, 1, IN}});
    const EconomicGDP one = output(prices);
    EXPECT_EQ(one.event_count, 1);
    EXPECT_NE(one.nominal_output, 0);
    expect_same(one, whole_day(prices));

    output(prices);
    produce(2, 2, day1, {{ITEM_TYPE::LOG, 3, OUT}});
    produce(3, 3, day1, {{ITEM_TYPE::BREAD, 1, IN}});
    const EconomicGDP three = output(prices);
    EXPECT_EQ(three.event_count, 3);
    expect_same(three, whole_day(prices));

    output(prices);
    for (EconomicItemPrice& price : prices) price.price += 7;
    const EconomicGDP repriced = output(prices);
    EXPECT_NE(repriced.nominal_output, three.nominal_output);
    expect_same(repriced, whole_day(prices));

    // A kind that lost its price makes the day not valid, and finding it again makes it valid.
    output(prices);
    std::vector<EconomicItemPrice> without_bread = prices;
    std::erase_if(without_bread, [](const EconomicItemPrice& p) { return p.item_type == ITEM_TYPE::BREAD; });
    EXPECT_FALSE(output(without_bread).valid);
    expect_same(output(prices), whole_day(prices));
}
