// AskLimitLevel and BidLimitLevel: one resting price of one side of an order book, the orders of
// that price first in, first out. A level exists while it holds an order and is then in exactly
// one heap of its book. Main thread only.
//
// What must stay true: `head` and `tail` are set; following `next` from `head` reaches `tail` and
// `previous` walks the same chain back; every order in it points here, is not removed and has a
// volume of at least 1; `volume` is the sum of its orders' volumes.
#pragma once

#include "engine/types.h"
#include "game/exchange/ask_order.h"
#include "game/exchange/bid_order.h"

struct AskLimitLevel {
    s64 price = 0;  // shared by all its orders; the heap key
    s64 volume = 0;
    AskOrder* head = nullptr;  // the oldest order: the next to trade
    AskOrder* tail = nullptr;  // the newest: new orders of this price go behind it
};

struct BidLimitLevel {
    s64 price = 0;
    s64 volume = 0;
    BidOrder* head = nullptr;
    BidOrder* tail = nullptr;
};
