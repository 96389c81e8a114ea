#include "targets/server/chunk_generation/chunk_work_pool.h"

#include <utility>

namespace {

// Own queue first, oldest item first; else the newest waiting item of another worker, so that the
// owner keeps its oldest ones.
ServerChunkWorkPtr take_waiting_item(ChunkWorkPool& pool, std::size_t worker) {
    std::deque<ServerChunkWorkPtr>& own = pool.queues[worker];
    if (!own.empty()) {
        ServerChunkWorkPtr item = std::move(own.front());
        own.pop_front();
        return item;
    }
    for (std::deque<ServerChunkWorkPtr>& other : pool.queues) {
        if (other.empty()) continue;
        ServerChunkWorkPtr item = std::move(other.back());
        other.pop_back();
        return item;
    }
    return nullptr;
}

bool any_waiting(const ChunkWorkPool& pool) {
    for (const auto& queue : pool.queues) {
        if (!queue.empty()) return true;
    }
    return false;
}

void worker_loop(ChunkWorkPool& pool, u32 worker) {
    std::unique_lock lock(pool.mutex);
    for (;;) {
        pool.wake.wait(lock, [&] { return pool.exit_requested || any_waiting(pool); });
        if (pool.exit_requested) return;
        ServerChunkWorkPtr item = take_waiting_item(pool, worker);
        if (!item) continue;
        ++pool.running;
        lock.unlock();
        pool.procedure(worker, *item);
        lock.lock();
        --pool.running;
        pool.completed.push_back(std::move(item));
    }
}

}  // namespace

void chunk_work_pool_start(ChunkWorkPool& pool, u32 workers, ChunkWorkProcedure procedure) {
    pool.procedure = std::move(procedure);
    pool.exit_requested = false;
    pool.queues.resize(workers);
    for (u32 worker = 0; worker < workers; ++worker) {
        pool.threads.emplace_back([&pool, worker] { worker_loop(pool, worker); });
    }
}

bool chunk_work_pool_running(const ChunkWorkPool& pool) {
    return !pool.threads.empty();
}

void chunk_work_pool_push(ChunkWorkPool& pool, ServerChunkWorkPtr item) {
    {
        std::lock_guard lock(pool.mutex);
        pool.queues[pool.next_queue].push_back(std::move(item));
        pool.next_queue = (pool.next_queue + 1) % pool.queues.size();
    }
    // Every worker may take the item, so wake them all; with eight workers that is cheap.
    pool.wake.notify_all();
}

std::vector<ServerChunkWorkPtr> chunk_work_pool_take_completed(ChunkWorkPool& pool) {
    std::lock_guard lock(pool.mutex);
    return std::exchange(pool.completed, {});
}

s64 chunk_work_pool_items_in_flight(ChunkWorkPool& pool) {
    std::lock_guard lock(pool.mutex);
    s64 count = pool.running + static_cast<s64>(pool.completed.size());
    for (const auto& queue : pool.queues) count += static_cast<s64>(queue.size());
    return count;
}

std::vector<ServerChunkWorkPtr> chunk_work_pool_stop(ChunkWorkPool& pool) {
    {
        std::lock_guard lock(pool.mutex);
        pool.exit_requested = true;
    }
    pool.wake.notify_all();
    for (std::thread& thread : pool.threads) thread.join();
    pool.threads.clear();
    std::vector<ServerChunkWorkPtr> left = std::exchange(pool.completed, {});
    for (auto& queue : pool.queues) {
        for (ServerChunkWorkPtr& item : queue) left.push_back(std::move(item));
    }
    pool.queues.clear();
    pool.next_queue = 0;
    pool.running = 0;
    pool.exit_requested = false;
    pool.procedure = nullptr;
    return left;
}
