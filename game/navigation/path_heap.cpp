#include "game/navigation/path_heap.h"

f32 path_score_of(const PathScoreTable& scores, vec2l entry) {
    auto found = scores.find(entry);
    return found == scores.end() ? path_score_absent : found->second;
}

s64 heapinsert(PathHeap& heap, vec2l entry, const PathScoreTable& scores) {
    return heap_insert_scored(heap, entry, [&scores](vec2l e) { return path_score_of(scores, e); });
}

PathHeapExtract heapextract(PathHeap& heap, const PathScoreTable& scores) {
    PathHeapExtract result;
    result.error = heap_extract_scored(heap, result.entry, [&scores](vec2l e) { return path_score_of(scores, e); });
    return result;
}

void heapdestroy(PathHeap& heap) {
    heap_destroy(heap);
}
