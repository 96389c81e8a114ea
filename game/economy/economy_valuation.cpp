#include "game/economy/economy_valuation.h"

#include <algorithm>
#include <limits>

#include <boost/unordered/unordered_flat_map.hpp>

#include "game/economy/economy_arithmetic.h"
#include "game/economy/economy_runtime.h"

namespace {

bool holding_counts(const EconomyHolding& holding) {
    return economy_holding_counts(holding);
}

// The totals stand for the walk over every holding when each kind's sum fits the s64 range (so no
// partial sum of the walk overflowed either: counts are positive), no holding is of a kind beyond
// the table and no price is negative (so the walk's sum of values only grows, and overflows
// exactly when the sum of the kinds' values does).
bool totals_stand_for_walk(const EconomyHoldingTotals& totals, const std::vector<EconomicItemPrice>& prices) {
    if (economy_runtime().holdings_of_other_kinds != 0) return false;
    const auto fits = [](const EconomyHoldingTotal& total) { return total.count <= std::numeric_limits<s64>::max(); };
    const auto negative = [](const EconomicItemPrice& price) { return price.price < 0; };
    return std::ranges::all_of(totals, fits) && std::ranges::none_of(prices, negative);
}

ITEM_TYPE kind_at(std::size_t index) {
    return static_cast<ITEM_TYPE>(static_cast<u8>(index));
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

// The lines by kind: the walk meets the kinds in no order of meaning, the totals list them so.
void in_kind_order(EconomicWealthSnapshot& wealth) {
    std::ranges::stable_sort(wealth.lines, {},
                             [](const EconomicWealthLine& line) { return to_underlying(line.item_type); });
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

namespace {

EconomyWorldWealth world_wealth_by_walk(const std::vector<EconomicItemPrice>& prices) {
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

}  // namespace

EconomyWorldWealth economy_world_wealth(const std::vector<EconomicItemPrice>& prices) {
    const EconomyHoldingTotals& totals = economy_runtime().holding_totals;
    if (!totals_stand_for_walk(totals, prices)) return world_wealth_by_walk(prices);
    EconomySum wealth;
    EconomySum gold;
    bool priced = true;
    for (std::size_t kind = 0; kind < totals.size(); ++kind) {
        if (totals[kind].holdings == 0) continue;
        if (kind_at(kind) == ITEM_TYPE::GOLD) {
            wealth.add(totals[kind].count);
            gold.add(totals[kind].count);
            continue;
        }
        const EconomicItemPrice* price = economy_find_item_line(prices, kind_at(kind));
        if (price == nullptr) {
            priced = false;
            continue;
        }
        wealth.add(totals[kind].count * price->price);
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
    const EconomyRuntime& runtime = economy_runtime();
    const auto found = runtime.owner_holding_totals.find(owner);
    bool gathered = true;
    if (found == runtime.owner_holding_totals.end()) {
        // Holds nothing that counts.
    } else if (!totals_stand_for_walk(found->second, prices)) {
        gathered = gather_holdings(wealth);
        in_kind_order(wealth);
    } else {
        for (std::size_t kind = 0; kind < found->second.size(); ++kind) {
            const EconomyHoldingTotal& total = found->second[kind];
            if (total.holdings == 0) continue;
            const auto count = static_cast<s64>(total.count);
            if (kind_at(kind) == ITEM_TYPE::GOLD) {
                wealth.gold = count;
            } else {
                wealth.lines.push_back({kind_at(kind), count, 0, 0, ECONOMIC_PRICE_SOURCE::BASE});
            }
        }
    }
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
        in_kind_order(wealth[i]);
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
