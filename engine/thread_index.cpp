#include "engine/thread_index.h"

#include <atomic>

namespace {

std::atomic<u32> next_thread_index{0};

}  // namespace

u32 current_thread_index() {
    thread_local const u32 index = next_thread_index.fetch_add(1, std::memory_order_relaxed);
    return index;
}
