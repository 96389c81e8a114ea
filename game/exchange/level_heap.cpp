#include "game/exchange/level_heap.h"

#include "engine/assert.h"

namespace {

// Indices are u32: a heap holds fewer than 2^31 levels, so 2i + 2 never wraps.
constexpr u32 heap_level_limit = u32{1} << 31;

constexpr u32 parent(u32 i) {
    return (i - 1) / 2;
}
constexpr u32 left(u32 i) {
    return 2 * i + 1;
}
constexpr u32 right(u32 i) {
    return 2 * i + 2;
}

bool before(const BidLimitLevel* a, const BidLimitLevel* b) {
    return bid_level_before(*a, *b);
}
bool before(const AskLimitLevel* a, const AskLimitLevel* b) {
    return ask_level_before(*a, *b);
}

template <class Level>
void place(Heap<Level>& heap, u32 i, Level* level) {
    heap.tree[i] = level;
    level->heap_index = i;
}

template <class Level>
void swap_entries(Heap<Level>& heap, u32 a, u32 b) {
    Level* first = heap.tree[a];
    place(heap, a, heap.tree[b]);
    place(heap, b, first);
}

template <class Level>
u32 sift_up(Heap<Level>& heap, u32 i) {
    while (i > 0 && before(heap.tree[i], heap.tree[parent(i)])) {
        swap_entries(heap, i, parent(i));
        i = parent(i);
    }
    return i;
}

// Between two children of equal price the left one moves up; a child of the sifted level's own
// price stays below it.
template <class Level>
void sift_down(Heap<Level>& heap, u32 i) {
    const u32 count = static_cast<u32>(heap.tree.size());
    for (;;) {
        u32 best = i;
        if (left(i) < count && before(heap.tree[left(i)], heap.tree[best])) best = left(i);
        if (right(i) < count && before(heap.tree[right(i)], heap.tree[best])) best = right(i);
        if (best == i) return;
        swap_entries(heap, i, best);
        i = best;
    }
}

template <class Level>
bool contains(const Heap<Level>& heap, const Level* level) {
    return level != nullptr && level->heap_index < heap.tree.size() && heap.tree[level->heap_index] == level;
}

template <class Level>
bool insert(Heap<Level>& heap, Level* level) {
    if (level == nullptr || contains(heap, level)) return false;
    ASSERT(heap.tree.size() < heap_level_limit, "A price level heap is full at % levels.", heap.tree.size());
    const u32 i = static_cast<u32>(heap.tree.size());
    heap.tree.push_back(level);
    level->heap_index = i;
    sift_up(heap, i);
    return true;
}

// Takes the entry at k out: the last entry fills the gap and goes up or down to its place.
template <class Level>
void take_out(Heap<Level>& heap, u32 k) {
    Level* gone = heap.tree[k];
    Level* last = heap.tree.back();
    heap.tree.pop_back();
    gone->heap_index = level_not_in_heap;
    if (k == heap.tree.size()) return;
    place(heap, k, last);
    sift_down(heap, sift_up(heap, k));
}

template <class Level>
Level* extract(Heap<Level>& heap) {
    if (heap.tree.empty()) return nullptr;
    Level* top = heap.tree[0];
    take_out(heap, 0);
    return top;
}

template <class Level>
bool remove(Heap<Level>& heap, Level* level) {
    if (!contains(heap, level)) return false;
    take_out(heap, level->heap_index);
    return true;
}

template <class Level>
Level* peek(const Heap<Level>& heap) {
    return heap.tree.empty() ? nullptr : heap.tree[0];
}

}  // namespace

bool heap_insert(Heap<BidLimitLevel>& heap, BidLimitLevel* level) {
    return insert(heap, level);
}
bool heap_insert(Heap<AskLimitLevel>& heap, AskLimitLevel* level) {
    return insert(heap, level);
}
BidLimitLevel* heap_extract(Heap<BidLimitLevel>& heap) {
    return extract(heap);
}
AskLimitLevel* heap_extract(Heap<AskLimitLevel>& heap) {
    return extract(heap);
}
bool heap_remove(Heap<BidLimitLevel>& heap, BidLimitLevel* level) {
    return remove(heap, level);
}
bool heap_remove(Heap<AskLimitLevel>& heap, AskLimitLevel* level) {
    return remove(heap, level);
}
BidLimitLevel* heap_peek(const Heap<BidLimitLevel>& heap) {
    return peek(heap);
}
AskLimitLevel* heap_peek(const Heap<AskLimitLevel>& heap) {
    return peek(heap);
}
