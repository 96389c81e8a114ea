#include "game/world/chunk_lifecycle_port.h"

#include "game/block/block.h"
#include "game/world/tilemap.h"

namespace {
ChunkLifecycleHooks installed_hooks;
}

void set_chunk_lifecycle_hooks(const ChunkLifecycleHooks& hooks) {
    installed_hooks = hooks;
}

void deinit_chunk_contents_for_target(Chunk* chunk) {
    if (chunk && installed_hooks.deinit_chunk_contents) installed_hooks.deinit_chunk_contents(*chunk);
}

void reset_chunk_storage_for_target() {
    if (installed_hooks.reset_chunk_storage) installed_hooks.reset_chunk_storage();
}

void initialize_generated_block_target_state(Block* block, f64 now_s) {
    if (!block || !installed_hooks.initialize_generated_block_state) return;
    if ((block->id.value & generated_id_bit) == 0) return;
    installed_hooks.initialize_generated_block_state(*block, now_s);
}
