// PathHeap: the open set of the path searches, a binary min-heap of tiles or chunk keys that stores
// no scores. Every operation is handed the score of an entry at the moment it compares, so an entry
// whose score is lowered after its insertion compares with the new score from then on, and the same
// entry may stand in the heap more than once.
//
// What must stay true: ties decide paths. An entry whose score equals its parent's stays below it;
// when sinking, the parent stays among equal scores and the left child goes before the right one.
// Change the comparisons and every path of the game changes with them.
//
// Threads: a heap belongs to the search that made it.
#pragma once

#include <new>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "engine/types.h"
#include "engine/vector_math.h"

// An entry absent from a score table scores this (the largest finite f32).
inline constexpr f32 path_score_absent = 3.4028235e38f;
// The heap's first capacity, which then doubles.
inline constexpr s64 path_heap_initial_capacity = 16;

// A score table of the searches: tile or chunk key to f32.
using PathScoreTable = boost::unordered_flat_map<vec2l, f32>;

// A value-initialised heap is empty and holds no storage. `elements` has `allocated` entries, of
// which the first `count` are in use.
template <class Entry>
struct BasicPathHeap {
    s64 count = 0;
    s64 allocated = 0;
    std::vector<Entry> elements;
};

using PathHeap = BasicPathHeap<vec2l>;

// The algorithm once, for any entry type and score source (a table or the flat arrays of the tile
// search); `score(entry)` returns the entry's current score.
template <class Entry, class Score>
s64 heap_insert_scored(BasicPathHeap<Entry>& heap, Entry entry, Score&& score) {
    if (heap.count == heap.allocated) {
        s64 capacity = heap.allocated == 0 ? path_heap_initial_capacity : heap.allocated * 2;
        try {
            heap.elements.resize(static_cast<std::size_t>(capacity));
        } catch (const std::bad_alloc&) {
            return -1;
        }
        heap.allocated = capacity;
    }
    Entry* elements = heap.elements.data();
    u32 index = static_cast<u32>(heap.count);
    elements[index] = entry;
    f32 entry_score = score(entry);
    while (index > 0) {
        u32 parent = (index - 1u) / 2u;
        if (!(entry_score < score(elements[parent]))) break;
        elements[index] = elements[parent];
        elements[parent] = entry;
        index = parent;
    }
    heap.count += 1;
    return 0;
}

// Writes the entry of lowest score into `out` and returns 0; -1 (and `out` untouched) when empty.
template <class Entry, class Score>
s64 heap_extract_scored(BasicPathHeap<Entry>& heap, Entry& out, Score&& score) {
    if (heap.count == 0) return -1;
    Entry* elements = heap.elements.data();
    out = elements[0];
    heap.count -= 1;
    u32 count = static_cast<u32>(heap.count);
    if (count == 0) return 0;
    elements[0] = elements[count];
    u32 index = 0;
    // The choices are written as selections rather than branches: which child is smaller is as good
    // as random, and a mispredicted branch per level costs more than the comparison itself.
    for (;;) {
        u32 smaller = index;
        f32 smaller_score = score(elements[index]);
        u32 left = 2u * index + 1u;
        u32 right = 2u * index + 2u;
        if (left < count) {
            f32 left_score = score(elements[left]);
            bool take = left_score < smaller_score;
            smaller = take ? left : smaller;
            smaller_score = take ? left_score : smaller_score;
        }
        if (right < count) {
            bool take = score(elements[right]) < smaller_score;
            smaller = take ? right : smaller;
        }
        if (smaller == index) break;
        Entry moved = elements[index];
        elements[index] = elements[smaller];
        elements[smaller] = moved;
        index = smaller;
    }
    return 0;
}

template <class Entry>
void heap_destroy(BasicPathHeap<Entry>& heap) {
    heap.elements = {};
    heap.count = 0;
    heap.allocated = 0;
}

// The heap over a score table. 0 on success; -1 when the storage could not grow, and then nothing
// was inserted.
s64 heapinsert(PathHeap& heap, vec2l entry, const PathScoreTable& scores);

struct PathHeapExtract {
    vec2l entry{};
    s64 error = -1;  // 0 on success, -1 for an empty heap
};
PathHeapExtract heapextract(PathHeap& heap, const PathScoreTable& scores);
// Frees the storage; the heap is empty afterwards.
void heapdestroy(PathHeap& heap);

// The score of an entry in a table: `path_score_absent` when it is not there.
f32 path_score_of(const PathScoreTable& scores, vec2l entry);
