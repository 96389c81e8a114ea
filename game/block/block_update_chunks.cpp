#include "game/block/block_update_chunks.h"

#include <bit>

#include "engine/assert.h"

namespace {

constexpr u32 bits_per_word = 64;

u64 bit_of(u32 position) {
    return u64{1} << (position % bits_per_word);
}

std::atomic<u64>& word_of(BlockUpdateChunks& chunks, u32 position) {
    ASSERT(position < block_update_chunk_capacity, "block update chunk place % beyond %", position,
           block_update_chunk_capacity);
    return chunks.words[position / bits_per_word];
}

}  // namespace

void mark_block_update_chunk(BlockUpdateChunks& chunks, u32 position) {
    std::atomic<u64>& word = word_of(chunks, position);
    // Most schedules find the bit set already: a load costs no write to a shared line.
    if ((word.load(std::memory_order_relaxed) & bit_of(position)) == 0) {
        word.fetch_or(bit_of(position), std::memory_order_release);
    }
}

void unmark_block_update_chunk(BlockUpdateChunks& chunks, u32 position) {
    word_of(chunks, position).fetch_and(~bit_of(position), std::memory_order_relaxed);
}

bool block_update_chunk_marked(const BlockUpdateChunks& chunks, u32 position) {
    if (position >= block_update_chunk_capacity) return false;
    return (chunks.words[position / bits_per_word].load(std::memory_order_acquire) & bit_of(position)) != 0;
}

void clear_block_update_chunks(BlockUpdateChunks& chunks) {
    for (std::atomic<u64>& word : chunks.words) word.store(0, std::memory_order_relaxed);
}

std::optional<u32> next_block_update_chunk(const BlockUpdateChunks& chunks, u32 from, u32 end) {
    if (end > block_update_chunk_capacity) end = block_update_chunk_capacity;
    while (from < end) {
        const u32 index = from / bits_per_word;
        // The bits of this word at `from` and after.
        const u64 bits = chunks.words[index].load(std::memory_order_acquire) & (~u64{0} << (from % bits_per_word));
        if (bits != 0) {
            const u32 found = index * bits_per_word + static_cast<u32>(std::countr_zero(bits));
            return found < end ? std::optional<u32>(found) : std::nullopt;
        }
        from = (index + 1) * bits_per_word;
    }
    return std::nullopt;
}
