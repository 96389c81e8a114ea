// A player's and the world's wealth, valued from the totals the holdings keep, against a walk over
// every holding, after random stacks come, change owner, kind, count or state, and go.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "game/economy/economy_projections.h"
#include "game/economy/economy_runtime.h"
#include "game/economy/economy_valuation.h"
#include "game/item/item_stack.h"
#include "support/economy_world.h"

namespace {

struct Walked {
    s128 world = 0;
    s128 gold = 0;
    bool priced = true;
    std::map<u64, std::map<u8, s64>> held;  // owner, kind value: count
};

Walked walk(const std::vector<EconomicItemPrice>& prices) {
    Walked walked;
    for (const auto& [id, holding] : economy_runtime().holdings) {
        if (!economy_holding_counts(holding)) continue;
        walked.held[holding.owner_id.value][to_underlying(holding.item_type)] += holding.count;
        if (holding.item_type == ITEM_TYPE::GOLD) {
            walked.world += holding.count;
            walked.gold += holding.count;
            continue;
        }
        const EconomicItemPrice* price = economy_find_item_line(prices, holding.item_type);
        if (price == nullptr) {
            walked.priced = false;
        } else {
            walked.world += static_cast<s128>(holding.count) * price->price;
        }
    }
    return walked;
}

using EconomyValuationTest = EconomyFixture;

}  // namespace

TEST_F(EconomyValuationTest, TheTotalsValueAsTheWalkOverEveryHolding) {
    std::mt19937 random{5};
    const auto below = [&](u32 n) { return static_cast<u64>(random() % n); };
    const std::vector<ITEM_TYPE> kinds{ITEM_TYPE::LOG, ITEM_TYPE::GOLD, ITEM_TYPE::BREAD, ITEM_TYPE::AXE,
                                       ITEM_TYPE::BERRY};
    std::vector<EconomicItemPrice> prices{{ITEM_TYPE::LOG, 3}, {ITEM_TYPE::BREAD, 7}, {ITEM_TYPE::AXE, 40}};
    for (int step = 0; step < 3000; ++step) {
        const item_id id{1 + below(200)};
        switch (below(5)) {
            case 0:
                economy_remove_holding(id);
                break;
            case 1:
                economy_seed_holding({id, player_id{below(4)}, kinds[below(5)], static_cast<s64>(below(90)),
                                      below(6) == 0 ? ITEM_STATE::RESERVED : ITEM_STATE::NONE});
                break;
            default: {
                ItemStack stack;
                stack.id = id;
                stack.owner_id = player_id{below(4)};
                stack.item_type = kinds[below(5)];
                stack.count = static_cast<s64>(below(90));
                stack.state = below(8) == 0 ? ITEM_STATE::DESTROYED : ITEM_STATE::NONE;
                economy_project_holding(&stack);
            }
        }
        if (step == 1500) prices.push_back({ITEM_TYPE::BERRY, 2});  // every kind priced from here on
        if (step % 50 != 0) continue;
        Walked walked = walk(prices);
        const EconomyWorldWealth world = economy_world_wealth(prices);
        EXPECT_EQ(world.world_wealth, static_cast<s64>(walked.world)) << "step " << step;
        EXPECT_EQ(world.gold_supply, static_cast<s64>(walked.gold)) << "step " << step;
        EXPECT_EQ(world.valid, walked.priced) << "step " << step;
        for (u64 owner = 1; owner < 4; ++owner) {
            const EconomicWealthSnapshot wealth =
                economy_build_wealth(player_id{owner}, 1, ECONOMIC_PRICE_STATUS::PROVISIONAL, prices);
            std::map<u8, s64> expected = walked.held[owner];
            EXPECT_EQ(wealth.gold, expected[to_underlying(ITEM_TYPE::GOLD)]) << "step " << step;
            expected.erase(to_underlying(ITEM_TYPE::GOLD));
            std::erase_if(expected, [](const auto& entry) { return entry.second == 0; });
            std::map<u8, s64> lines;
            for (const EconomicWealthLine& line : wealth.lines) lines[to_underlying(line.item_type)] = line.quantity;
            EXPECT_EQ(lines, expected) << "owner " << owner << " step " << step;
            EXPECT_TRUE(std::ranges::is_sorted(wealth.lines, {}, &EconomicWealthLine::item_type));
            // The close values every player in one walk; it lists the same lines in the same order.
            const std::vector<EconomicWealthSnapshot> closed =
                economy_build_wealth_of_owners({player_id{owner}}, 1, ECONOMIC_PRICE_STATUS::PROVISIONAL, prices);
            ASSERT_EQ(closed.size(), 1u);
            ASSERT_EQ(closed[0].lines.size(), wealth.lines.size());
            for (std::size_t i = 0; i < wealth.lines.size(); ++i) {
                EXPECT_EQ(closed[0].lines[i].item_type, wealth.lines[i].item_type);
                EXPECT_EQ(closed[0].lines[i].value, wealth.lines[i].value);
            }
            EXPECT_EQ(closed[0].total, wealth.total);
            EXPECT_EQ(closed[0].valid, wealth.valid);
        }
    }
}
