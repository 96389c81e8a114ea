// OrderStorage: a storage of the entity and task shape for the two order kinds, asks then bids.
// Nothing holds one: an exchange keeps its orders in its own tables by order id. Kept with its
// reset so that every base kind marked for storage has one.
//
// Not synchronised; whoever would hold one owns it.
#pragma once

#include "engine/bucket_array.h"
#include "engine/types.h"
#include "game/exchange/ask_order.h"
#include "game/exchange/bid_order.h"

struct OrderStorage {
    s64 count = 0;
    BucketArray<AskOrder> _askorder;
    BucketArray<BidOrder> _bidorder;
};

// Empties both arrays and sets `count` to 0.
void reset_order_storage(OrderStorage& storage);
