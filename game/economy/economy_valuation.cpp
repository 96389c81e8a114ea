#include "game/economy/economy_valuation.h"

#include <boost/unordered/unordered_flat_map.hpp>

#include "game/economy/economy_arithmetic.h"
#include "game/economy/economy_runtime.h"

namespace {

bool holding_counts(const EconomyHolding& holding) {
    const bool destroyed = (to_underlying(holding.state) & to_underlying(ITEM_STATE::DESTROYED)) != 0;
    return holding.owner_id != player_id{} && holding.count >= 1 && !destroyed;
}

// Adds `count` to `total` when the sum fits; false, the total unchanged, when it does not.
bool add_count(s64& total, s64 count) {
    const EconomyNarrowed sum = economy_narrow_s128(static_cast<s128>(total) + count);
    if (sum.ok) total = sum.value;
    return sum.ok;
}

// Adds one of the owner's holdings to its gold or to the line of its kind; false when a count no
// longer fits.
bool add_holding(EconomicWealthSnapshot& wealth, const EconomyHolding& holding) {
    if (holding.item_type == ITEM_TYPE::GOLD) return add_count(wealth.gold, holding.count);
    EconomicWealthLine* line = economy_find_item_line(wealth.lines, holding.item_type);
    if (line == nullptr) {
        wealth.lines.push_back({holding.item_type, 0, 0, 0, ECONOMIC_PRICE_SOURCE::BASE});
        line = &wealth.lines.back();
    }
    return add_count(line->quantity, holding.count);
}

// Gold and the per-kind quantities of the owner's holdings.
bool gather_holdings(EconomicWealthSnapshot& wealth) {
    bool fits = true;
    for (const auto& [id, holding] : economy_runtime().holdings) {
        if (holding.owner_id != wealth.owner_id || !holding_counts(holding)) continue;
        fits = add_holding(wealth, holding) && fits;
    }
    return fits;
}

// Prices every line and sums their values; false when a kind has no price or a value does not fit.
bool price_lines(EconomicWealthSnapshot& wealth, const std::vector<EconomicItemPrice>& prices, EconomySum& sum) {
    bool priced = true;
    for (EconomicWealthLine& line : wealth.lines) {
        const EconomicItemPrice* price = economy_find_item_line(prices, line.item_type);
        if (price == nullptr) {
            priced = false;
            continue;
        }
        line.unit_price = price->price;
        line.price_source = price->source;
        const EconomyNarrowed value = economy_narrow_s128(static_cast<s128>(line.quantity) * line.unit_price);
        if (!value.ok) {
            priced = false;
            continue;
        }
        line.value = value.value;
        sum.add(value.value);
    }
    return priced;
}

}  // namespace

EconomyWorldWealth economy_world_wealth(const std::vector<EconomicItemPrice>& prices) {
    EconomySum wealth;
    EconomySum gold;
    bool priced = true;
    for (const auto& [id, holding] : economy_runtime().holdings) {
        if (!holding_counts(holding)) continue;
        if (holding.item_type == ITEM_TYPE::GOLD) {
            wealth.add(holding.count);
            gold.add(holding.count);
            continue;
        }
        const EconomicItemPrice* price = economy_find_item_line(prices, holding.item_type);
        if (price == nullptr) {
            priced = false;
            continue;
        }
        wealth.add(static_cast<s128>(holding.count) * price->price);
    }
    const EconomyNarrowed world = wealth.narrowed();
    const EconomyNarrowed supply = gold.narrowed();
    return {world.value, supply.value, priced && world.ok && supply.ok};
}

namespace {

EconomicWealthSnapshot started_wealth(player_id owner, s64 day, ECONOMIC_PRICE_STATUS status) {
    EconomicWealthSnapshot wealth;
    wealth.owner_id = owner;
    wealth.game_day = day;
    wealth.status = status;
    wealth.valid = true;
    return wealth;
}

// Prices the gathered lines and sums the totals; `gathered` says whether every count fitted.
void finish_wealth(EconomicWealthSnapshot& wealth, bool gathered, const std::vector<EconomicItemPrice>& prices) {
    EconomySum non_gold;
    const bool valid = price_lines(wealth, prices, non_gold) && gathered;
    const EconomyNarrowed non_gold_value = non_gold.narrowed();
    EconomySum total = non_gold;
    total.add(wealth.gold);
    const EconomyNarrowed total_value = total.narrowed();
    wealth.valid = valid && non_gold_value.ok && total_value.ok;
    if (wealth.valid) {
        wealth.non_gold_value = non_gold_value.value;
        wealth.total = total_value.value;
    }
}

}  // namespace

EconomicWealthSnapshot economy_build_wealth(player_id owner, s64 day, ECONOMIC_PRICE_STATUS status,
                                            const std::vector<EconomicItemPrice>& prices) {
    EconomicWealthSnapshot wealth = started_wealth(owner, day, status);
    if (owner == player_id{}) return wealth;
    const bool gathered = gather_holdings(wealth);
    finish_wealth(wealth, gathered, prices);
    return wealth;
}

std::vector<EconomicWealthSnapshot> economy_build_wealth_of_owners(const std::vector<player_id>& owners, s64 day,
                                                                   ECONOMIC_PRICE_STATUS status,
                                                                   const std::vector<EconomicItemPrice>& prices) {
    std::vector<EconomicWealthSnapshot> wealth;
    std::vector<bool> gathered(owners.size(), true);
    boost::unordered_flat_map<player_id, std::size_t, std::hash<player_id>> position;
    wealth.reserve(owners.size());
    for (const player_id owner : owners) {
        if (owner != player_id{}) position.try_emplace(owner, wealth.size());
        wealth.push_back(started_wealth(owner, day, status));
    }
    for (const auto& [id, holding] : economy_runtime().holdings) {
        if (!holding_counts(holding)) continue;
        const auto found = position.find(holding.owner_id);
        if (found == position.end()) continue;
        if (!add_holding(wealth[found->second], holding)) gathered[found->second] = false;
    }
    for (std::size_t i = 0; i < wealth.size(); ++i) {
        if (owners[i] == player_id{}) continue;
        if (position.at(owners[i]) != i) {
            wealth[i] = wealth[position.at(owners[i])];  // a repeated owner gets the same account
            continue;
        }
        finish_wealth(wealth[i], gathered[i], prices);
    }
    return wealth;
}

EconomicWealthSnapshot economy_copy_wealth(const EconomicWealthSnapshot& snapshot) {
    return snapshot;
}

void economy_deinit_wealth(EconomicWealthSnapshot& snapshot) {
    snapshot = EconomicWealthSnapshot{};
}
