// The order kinds in ORDER_TYPE order. Include only where the whole family is walked (the kind
// maps, the template registry): it brings the runtime type information.
#pragma once

#include "game/exchange/ask_order.h"
#include "game/exchange/bid_order.h"
#include "game/object/kind_list.h"

using OrderKinds = KindList<AskOrder, BidOrder>;
static_assert(OrderKinds::count == ORDER_TYPE_COUNT);
