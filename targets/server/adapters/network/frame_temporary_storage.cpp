#include "targets/server/adapters/network/frame_temporary_storage.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr s64 page_bytes = 256 * 1024;
constexpr s64 block_alignment = alignof(std::max_align_t);

struct Page {
    std::unique_ptr<std::max_align_t[]> memory;
    s64 size = 0;
    s64 used = 0;
};

struct FrameTemporaryStorage {
    std::vector<Page> pages;  // the last one is the one being filled
    s64 bytes_used = 0;
    u64 generation = 0;
};

FrameTemporaryStorage storage;

s64 aligned(s64 bytes) {
    return (bytes + block_alignment - 1) / block_alignment * block_alignment;
}

Page make_page(s64 at_least) {
    const s64 size = aligned(std::max(at_least, page_bytes));
    const auto units = static_cast<std::size_t>(size / block_alignment);
    return Page{std::make_unique_for_overwrite<std::max_align_t[]>(units), size, 0};
}

}  // namespace

void* frame_temporary_allocate(s64 bytes) {
    const s64 size = aligned(std::max<s64>(bytes, 1));
    if (storage.pages.empty() || storage.pages.back().size - storage.pages.back().used < size) {
        storage.pages.push_back(make_page(size));
    }
    Page& page = storage.pages.back();
    void* block = reinterpret_cast<u8*>(page.memory.get()) + page.used;
    page.used += size;
    storage.bytes_used += size;
    return block;
}

void* frame_temporary_grow(void* block, s64 old_bytes, s64 new_bytes) {
    void* grown = frame_temporary_allocate(new_bytes);
    const s64 kept = std::min(old_bytes, new_bytes);
    if (block != nullptr && kept > 0) std::memcpy(grown, block, static_cast<std::size_t>(kept));
    return grown;
}

u64 frame_temporary_generation() {
    return storage.generation;
}

s64 frame_temporary_bytes_used() {
    return storage.bytes_used;
}

void end_of_frame() {
    if (!storage.pages.empty()) {
        // The first page is kept so that a frame of ordinary size allocates nothing from the heap.
        storage.pages.resize(1);
        storage.pages.front().used = 0;
    }
    storage.bytes_used = 0;
    ++storage.generation;
}
