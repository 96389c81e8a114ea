#include "game/economy/economy_projections.h"

#include <algorithm>

#include "game/economy/economy_daily_close.h"
#include "game/item/item_stack.h"

namespace {

bool is_destroyed(ITEM_STATE state) {
    return (to_underlying(state) & to_underlying(ITEM_STATE::DESTROYED)) != 0;
}

auto quote_named(block_id exchange_id, u64 order_id, bool is_bid) {
    return [=](const EconomyQuote& quote) {
        return quote.exchange_id == exchange_id && quote.order_id == order_id && quote.is_bid == is_bid;
    };
}

// Adds the holding to the totals (sign 1) or takes it out of them (sign -1), when it counts.
void count_holding(EconomyRuntime& runtime, const EconomyHolding& holding, s64 sign) {
    if (!economy_holding_counts(holding)) return;
    const auto kind = static_cast<std::size_t>(to_underlying(holding.item_type));
    if (kind >= economy_item_kind_count) {
        runtime.holdings_of_other_kinds += sign;
        return;
    }
    for (EconomyHoldingTotals* totals : {&runtime.holding_totals, &runtime.owner_holding_totals[holding.owner_id]}) {
        (*totals)[kind].count += sign * static_cast<s128>(holding.count);
        (*totals)[kind].holdings += sign;
    }
}

void put_holding(const EconomyHolding& holding) {
    EconomyRuntime& runtime = economy_runtime_mutable();
    const auto [entry, inserted] = runtime.holdings.try_emplace(holding.id, holding);
    if (!inserted) {
        count_holding(runtime, entry->second, -1);
        entry->second = holding;
    }
    count_holding(runtime, holding, 1);
}

void drop_holding(item_id id) {
    EconomyRuntime& runtime = economy_runtime_mutable();
    const auto found = runtime.holdings.find(id);
    if (found == runtime.holdings.end()) return;
    count_holding(runtime, found->second, -1);
    runtime.holdings.erase(found);
}

}  // namespace

void economy_project_holding(const ItemStack* stack) {
    if (stack == nullptr || stack->id == item_id{}) return;
    if (is_destroyed(stack->state) || stack->count < 1) {
        drop_holding(stack->id);
        return;
    }
    put_holding(EconomyHolding{stack->id, stack->owner_id, stack->item_type, stack->count, stack->state});
}

void economy_remove_holding(item_id stack_id) {
    if (stack_id == item_id{}) return;
    drop_holding(stack_id);
}

void economy_seed_holding(const EconomyHolding& holding) {
    if (holding.id == item_id{} || holding.count < 1 || is_destroyed(holding.state)) return;
    put_holding(holding);
}

void economy_project_quote(const EconomyQuote& quote) {
    if (quote.order_id == 0 || quote.item_type == ITEM_TYPE::NONE) return;
    auto& quotes = economy_runtime_mutable().quotes;
    auto found = std::ranges::find_if(quotes, quote_named(quote.exchange_id, quote.order_id, quote.is_bid));
    if (found != quotes.end()) {
        *found = quote;
    } else {
        quotes.push_back(quote);
    }
}

void economy_remove_quote(block_id exchange_id, u64 order_id, bool is_bid) {
    auto& quotes = economy_runtime_mutable().quotes;
    auto found = std::ranges::find_if(quotes, quote_named(exchange_id, order_id, is_bid));
    if (found != quotes.end()) quotes.erase(found);
}

void economy_project_transaction(block_id exchange_id, const Transaction& transaction) {
    if (transaction.id == transaction_id{}) return;
    EconomyRuntime& runtime = economy_runtime_mutable();
    const s64 day = economy_day_from_created(transaction.game_created);
    // A closed day is priced already: its trades are read by nothing (the restore projects every
    // stored fill).
    if (runtime.initialised && day < runtime.open_day) return;
    auto found = runtime.trades.find(transaction.id);
    if (found == runtime.trades.end()) {
        runtime.trades.emplace(transaction.id, EconomyTradeRecord{exchange_id, transaction});
        runtime.trade_days[day].push_back(transaction.id);
        return;
    }
    // A replaced record keeps its place in the day index unless its time moved it to another day.
    const s64 old_day = economy_day_from_created(found->second.transaction.game_created);
    found->second = EconomyTradeRecord{exchange_id, transaction};
    if (old_day == day) return;
    std::erase(runtime.trade_days[old_day], transaction.id);
    runtime.trade_days[day].push_back(transaction.id);
}
