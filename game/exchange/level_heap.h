// Heap: the price levels of one side of an order book in a binary heap, the best price on top:
// the highest for bids (`bid_level_before`), the lowest for asks (`ask_level_before`). The heap
// holds pointers only; the book creates a level before inserting it and frees it after taking it
// out. Main thread only, like the books.
//
// What must stay true: `tree` is in heap order under the side's rule (index 0 is the top, the
// children of i are 2i + 1 and 2i + 2), and every level in it has `heap_index` equal to its index.
// Both rules compare prices strictly, so a sift never moves a level past one of equal price.
#pragma once

#include <vector>

#include "game/exchange/limit_level.h"

template <class Level>
struct Heap {
    std::vector<Level*> tree;
};

constexpr bool bid_level_before(const BidLimitLevel& a, const BidLimitLevel& b) {
    return a.price > b.price;
}
constexpr bool ask_level_before(const AskLimitLevel& a, const AskLimitLevel& b) {
    return a.price < b.price;
}

// Adds the level; false, nothing changed, when that very level is already in the heap (or a null
// level is given).
bool heap_insert(Heap<BidLimitLevel>& heap, BidLimitLevel* level);
bool heap_insert(Heap<AskLimitLevel>& heap, AskLimitLevel* level);

// Takes the top level out; null on an empty heap.
BidLimitLevel* heap_extract(Heap<BidLimitLevel>& heap);
AskLimitLevel* heap_extract(Heap<AskLimitLevel>& heap);

// Takes the level out from wherever it stands; false when it is not in this heap.
bool heap_remove(Heap<BidLimitLevel>& heap, BidLimitLevel* level);
bool heap_remove(Heap<AskLimitLevel>& heap, AskLimitLevel* level);

// The top level, the heap unchanged; null when empty.
BidLimitLevel* heap_peek(const Heap<BidLimitLevel>& heap);
AskLimitLevel* heap_peek(const Heap<AskLimitLevel>& heap);
