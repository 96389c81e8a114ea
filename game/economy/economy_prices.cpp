#include "game/economy/economy_prices.h"

#include <algorithm>
#include <limits>

#include "engine/assert.h"
#include "game/economy/economy_arithmetic.h"
#include "game/economy/economy_config.h"
#include "game/economy/economy_daily_close.h"
#include "game/economy/economy_runtime.h"
#include "game/exchange/exchange_assets.h"

namespace {

constexpr s128 s64_max = std::numeric_limits<s64>::max();

struct MarketSums {
    s128 notional = 0;
    s128 volume = 0;
    bool volume_fits = true;
};

bool counts_for_market(const Transaction& trade, ITEM_TYPE item_type, s64 day) {
    return trade.item_type == item_type && economy_counts_from_epoch(trade.game_created) &&
           economy_day_from_created(trade.game_created) == day && trade.buyer_id != trade.seller_id &&
           trade.price >= 1 && trade.volume >= 1;
}

// The day's counted trades of the kind. The walk stops once the volume leaves the s64 range: the
// market then gives no price, and stopping keeps both sums inside 128 bits (the notional stays
// below 2^63 times a volume below 2^63).
MarketSums market_sums(ITEM_TYPE item_type, s64 day) {
    MarketSums sums;
    const EconomyRuntime& runtime = economy_runtime();
    const auto day_trades = runtime.trade_days.find(day);
    if (day_trades == runtime.trade_days.end()) return sums;
    for (const transaction_id id : day_trades->second) {
        const Transaction& trade = runtime.trades.at(id).transaction;
        if (!counts_for_market(trade, item_type, day)) continue;
        sums.notional += static_cast<s128>(trade.price) * trade.volume;
        sums.volume += trade.volume;
        if (sums.volume > s64_max) {
            sums.volume_fits = false;
            break;
        }
    }
    return sums;
}

// The volume-weighted average, rounded to the nearest unit (halves upward), when enough traded.
// Sets the eligible volume whenever the day's volume fits.
bool apply_market_price(EconomicItemPrice& price, const EconomyItemConfig& config) {
    const MarketSums sums = market_sums(price.item_type, price.game_day);
    if (!sums.volume_fits) return false;
    price.eligible_volume = static_cast<s64>(sums.volume);
    if (price.eligible_volume < config.minimum_daily_volume || sums.volume == 0) return false;
    const EconomyNarrowed vwap = economy_narrow_s128((sums.notional + sums.volume / 2) / sums.volume);
    if (!vwap.ok || vwap.value <= 0) return false;
    price.price = vwap.value;
    price.source = ECONOMIC_PRICE_SOURCE::MARKET_VWAP;
    price.confidence = ECONOMIC_CONFIDENCE::QUALIFIED;
    return true;
}

struct BestQuotes {
    const EconomyQuote* bid = nullptr;
    const EconomyQuote* ask = nullptr;
};

// A quote with no volume left says nothing of the book; nor does one without a price, which no
// order placement lets rest, but which would otherwise drag a midpoint to zero or below.
bool quote_counts(const EconomyQuote& quote, ITEM_TYPE item_type) {
    return quote.item_type == item_type && quote.volume >= 1 && quote.price >= 1;
}

// The first-met highest bid and first-met lowest ask of the kind.
BestQuotes best_quotes(ITEM_TYPE item_type) {
    BestQuotes best;
    for (const EconomyQuote& quote : economy_runtime().quotes) {
        if (!quote_counts(quote, item_type)) continue;
        if (quote.is_bid) {
            if (best.bid == nullptr || quote.price > best.bid->price) best.bid = &quote;
        } else if (best.ask == nullptr || quote.price < best.ask->price) {
            best.ask = &quote;
        }
    }
    return best;
}

s128 depth_at(ITEM_TYPE item_type, bool is_bid, s64 price) {
    s128 depth = 0;
    for (const EconomyQuote& quote : economy_runtime().quotes) {
        if (quote_counts(quote, item_type) && quote.is_bid == is_bid && quote.price == price) {
            depth += quote.volume;
        }
    }
    return depth;
}

}  // namespace

std::string_view economic_price_source_label(ECONOMIC_PRICE_SOURCE source) {
    switch (source) {
        case ECONOMIC_PRICE_SOURCE::BASE:
            return "base";
        case ECONOMIC_PRICE_SOURCE::CARRIED:
            return "carried";
        case ECONOMIC_PRICE_SOURCE::BOOK_MIDPOINT:
            return "midpoint";
        case ECONOMIC_PRICE_SOURCE::MARKET_VWAP:
            return "VWAP";
    }
    return "unknown";
}

std::string_view economic_confidence_label(ECONOMIC_CONFIDENCE confidence) {
    switch (confidence) {
        case ECONOMIC_CONFIDENCE::LOW:
            return "low";
        case ECONOMIC_CONFIDENCE::QUALIFIED:
            return "qualified";
    }
    return "unknown";
}

std::string_view economic_price_status_label(ECONOMIC_PRICE_STATUS status) {
    switch (status) {
        case ECONOMIC_PRICE_STATUS::PROVISIONAL:
            return "provisional";
        case ECONOMIC_PRICE_STATUS::FINAL:
            return "final";
    }
    return "unknown";
}

void economy_build_prices(s64 day, ECONOMIC_PRICE_STATUS status, std::vector<EconomicItemPrice>* out) {
    if (out == nullptr) return;
    for (ITEM_TYPE kind : economy_item_order) out->push_back(economy_calculate_item_price(kind, day, status));
}

void economy_build_carried_prices(s64 day, std::vector<EconomicItemPrice>* out) {
    if (out == nullptr) return;
    for (ITEM_TYPE kind : economy_item_order) {
        const auto config = economy_item_config(kind);
        if (!config) continue;
        EconomicItemPrice price{
            kind, config->base_price,          ECONOMIC_PRICE_SOURCE::BASE, 0, 0, ECONOMIC_CONFIDENCE::LOW,
            day,  ECONOMIC_PRICE_STATUS::FINAL};
        if (const auto previous = economy_previous_final_price(kind, day)) {
            price.price = previous->price;
            price.source = ECONOMIC_PRICE_SOURCE::CARRIED;
        }
        out->push_back(price);
    }
}

EconomicItemPrice economy_calculate_item_price(ITEM_TYPE item_type, s64 day, ECONOMIC_PRICE_STATUS status) {
    EconomicItemPrice price{item_type, 0, ECONOMIC_PRICE_SOURCE::BASE, 0, 0, ECONOMIC_CONFIDENCE::LOW, day, status};
    const auto config = economy_item_config(item_type);
    if (!config) return price;
    price.price = config->base_price;
    if (!is_exchange_item_type(item_type)) return price;
    if (apply_market_price(price, *config)) return price;
    if (const EconomyBookMidpoint book = economy_book_midpoint(item_type, config->minimum_quote_depth); book.ok) {
        price.price = book.price;
        price.quote_depth = book.depth;
        price.source = ECONOMIC_PRICE_SOURCE::BOOK_MIDPOINT;
        return price;
    }
    if (const auto previous = economy_previous_final_price(item_type, day)) {
        price.price = previous->price;
        price.source = ECONOMIC_PRICE_SOURCE::CARRIED;
    }
    return price;
}

EconomyBookMidpoint economy_book_midpoint(ITEM_TYPE item_type, s64 minimum_depth) {
    const BestQuotes best = best_quotes(item_type);
    if (best.bid == nullptr || best.ask == nullptr) return {};
    if (best.bid->owner_id == best.ask->owner_id || best.bid->price > best.ask->price) return {};
    const s128 bid_depth = depth_at(item_type, true, best.bid->price);
    const s128 ask_depth = depth_at(item_type, false, best.ask->price);
    if (bid_depth < minimum_depth || ask_depth < minimum_depth) return {};
    const s128 bid = best.bid->price;
    const EconomyNarrowed midpoint = economy_narrow_s128(bid + (best.ask->price - bid) / 2);
    const EconomyNarrowed depth = economy_narrow_s128(std::min(bid_depth, ask_depth));
    if (!midpoint.ok || !depth.ok) return {};
    return {midpoint.value, depth.value, true};
}

std::optional<EconomicItemPrice> economy_previous_final_price(ITEM_TYPE item_type, s64 day) {
    const EconomicItemPrice* latest = nullptr;
    for (const EconomicItemPrice& price : economy_runtime().final_prices) {
        if (price.item_type != item_type || price.game_day >= day) continue;
        if (latest == nullptr || price.game_day > latest->game_day) latest = &price;
    }
    if (latest == nullptr) return std::nullopt;
    return *latest;
}

void economy_store_final_price(const EconomicItemPrice& price) {
    EconomyRuntime& runtime = economy_runtime_mutable();
    auto [place, added] =
        runtime.final_price_index.try_emplace({price.game_day, price.item_type}, runtime.final_prices.size());
    if (added) {
        runtime.final_prices.push_back(price);
        return;
    }
    const EconomicItemPrice* kept = &runtime.final_prices[place->second];
    ASSERT(kept->price == price.price && kept->source == price.source,
           "attempted to mutate final economic price day=% item=% old=% new=%", price.game_day,
           item_type_name(price.item_type), kept->price, price.price);
}
