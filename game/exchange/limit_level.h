// AskLimitLevel and BidLimitLevel: one resting price of one side of an order book, the orders of
// that price first in, first out. A level exists while it holds an order; it is then owned by its
// book's price table and stands in exactly one heap of that book. Main thread only.
//
// What must stay true: `head` and `tail` are set; following `next` from `head` reaches `tail` and
// `previous` walks the same chain back; every order in it points here, is not removed and has a
// volume of at least 1; `volume` is the sum of its orders' volumes; `heap_index` is the level's
// place in its heap, or `level_not_in_heap` while it stands in none.
#pragma once

#include <limits>

#include "engine/types.h"
#include "game/exchange/ask_order.h"
#include "game/exchange/bid_order.h"

inline constexpr u32 level_not_in_heap = std::numeric_limits<u32>::max();

struct AskLimitLevel {
    s64 price = 0;  // shared by all its orders; the heap key
    s64 volume = 0;
    AskOrder* head = nullptr;  // the oldest order: the next to trade
    AskOrder* tail = nullptr;  // the newest: new orders of this price go behind it
    // Kept by the heap, so that finding a level in it or taking it out from the middle costs no
    // scan of the side.
    u32 heap_index = level_not_in_heap;
};

struct BidLimitLevel {
    s64 price = 0;
    s64 volume = 0;
    BidOrder* head = nullptr;
    BidOrder* tail = nullptr;
    u32 heap_index = level_not_in_heap;
};
