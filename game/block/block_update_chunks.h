// BlockUpdateChunks: which chunks of one chunk group have blocks with something to do, one bit per
// place in the group's chunk list. A chunk's bit is set while its update list (BlockUpdateList in
// game/block/block_storage.h) holds listed or scheduled blocks, so a group step opens the block
// storages of those chunks only, in the group's chunk order, and a world of standing trees and
// grown bushes costs its groups nothing per step.
//
// What must stay true: a chunk whose list is not empty has its bit set. A set bit with empty lists
// is allowed for a moment (it is cleared at that chunk's next block pass); a clear bit with a
// listed block would leave the block without its updates.
//
// Threads: any thread sets a bit (a block update scheduled by any group's elf pass, or by the main
// thread); the group's own thread clears one, under the chunk's pending-update mutex, after a pass
// has emptied the chunk's lists; the main thread clears them all outside the window when the group
// is emptied.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <optional>

#include "engine/types.h"

// As many places as the world may load chunks.
inline constexpr std::size_t block_update_chunk_capacity = 4096;

struct BlockUpdateChunks {
    std::array<std::atomic<u64>, block_update_chunk_capacity / 64> words{};
};

void mark_block_update_chunk(BlockUpdateChunks& chunks, u32 position);
void unmark_block_update_chunk(BlockUpdateChunks& chunks, u32 position);
bool block_update_chunk_marked(const BlockUpdateChunks& chunks, u32 position);
void clear_block_update_chunks(BlockUpdateChunks& chunks);
// The first marked place at `from` or after it, below `end`; none when there is none. Read at the
// call, so a bit set by another thread behind a place already passed waits for the next step.
std::optional<u32> next_block_update_chunk(const BlockUpdateChunks& chunks, u32 from, u32 end);
