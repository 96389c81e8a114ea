#include "game/exchange/order_settlement.h"

#include "engine/assert.h"
#include "game/exchange/exchange.h"
#include "game/exchange/exchange_assets.h"

namespace {

struct FillAmounts {
    s64 paid = 0;      // the gold the bid holds in reserve for these units
    s64 proceeds = 0;  // the seller's gold
    s64 refund = 0;    // the buyer's change: what the bid reserved above the trade price
};

bool fill_amounts(s64 limit_price, s64 trade_price, s64 units, FillAmounts& amounts) {
    if (units < 1 || trade_price < 1 || trade_price > limit_price) return false;
    if (__builtin_mul_overflow(limit_price, units, &amounts.paid)) return false;
    // trade <= limit, so neither the proceeds nor the refund can overflow once the payment fits.
    amounts.proceeds = trade_price * units;
    amounts.refund = amounts.paid - amounts.proceeds;
    return true;
}

bool fill_can_settle(const Exchange* exchange, ITEM_TYPE item_type, player_id buyer, player_id seller, s64 units,
                     const FillAmounts& amounts) {
    return exchange_asset_amount(exchange, buyer, ITEM_TYPE::GOLD, true) >= amounts.paid &&
           exchange_asset_amount(exchange, seller, item_type, true) >= units &&
           exchange_asset_can_credit(exchange, seller, ITEM_TYPE::GOLD, amounts.proceeds) &&
           exchange_asset_can_credit(exchange, buyer, ITEM_TYPE::GOLD, amounts.refund) &&
           exchange_asset_can_credit(exchange, buyer, item_type, units);
}

}  // namespace

bool settle_exchange_fill(Exchange* exchange, ITEM_TYPE item_type, player_id buyer, player_id seller, s64 limit_price,
                          s64 trade_price, s64 units) {
    FillAmounts amounts;
    if (exchange == nullptr || !fill_amounts(limit_price, trade_price, units, amounts)) return false;
    if (!fill_can_settle(exchange, item_type, buyer, seller, units, amounts)) return false;

    // Every step was checked above and each ledger operation is whole, so a step that fails now is
    // a broken ledger: going on would make or lose goods.
    const bool settled = consume_reserved_exchange_asset(exchange, buyer, ITEM_TYPE::GOLD, amounts.paid) &&
                         consume_reserved_exchange_asset(exchange, seller, item_type, units) &&
                         credit_exchange_asset(exchange, seller, ITEM_TYPE::GOLD, amounts.proceeds) &&
                         credit_exchange_asset(exchange, buyer, ITEM_TYPE::GOLD, amounts.refund) &&
                         credit_exchange_asset(exchange, buyer, item_type, units);
    ASSERT(settled, "A checked fill failed to settle exchange=% buyer=% seller=% units=%", exchange->id.value,
           buyer.value, seller.value, units);
    return true;
}
