#include "game/block/block_update.h"

#include <cstddef>

#include "engine/assert.h"
#include "game/block/block_model.h"
#include "game/block/block_storage.h"
#include "game/block/block_update_list.h"
#include "game/simulation/committed_change_journal.h"
#include "game/world/chunk.h"
#include "game/world/tilemap.h"

namespace {

// The update of the block at a place, by its kind; whether it stays listed.
bool update_listed_block(Block& block, f32 dt) {
    switch (block.block_type) {
        case BLOCK_TYPE::BUSH:
            return update_block(static_cast<Bush&>(block), dt);
        case BLOCK_TYPE::TREE:
            return update_block(static_cast<Tree&>(block), dt);
        case BLOCK_TYPE::WHEAT:
            return update_block(static_cast<Wheat&>(block), dt);
        case BLOCK_TYPE::IRONORE:
            return update_block(static_cast<IronOre&>(block), dt);
        default:
            return default_update_block(block);
    }
}

// Grows a GROWING bush or wheat field by one step; true once it is full.
template <class Grower>
bool grow(Grower& block, f32 dt) {
    block.growthprogress += block_growth_rate_per_s * dt;
    if (block.growthprogress < block_growth_full) return false;
    block.growthprogress = block_growth_full;
    return true;
}

// A growth step journals its change; a journal that refuses it is a broken invariant.
void record_block_update(Block& block) {
    const bool recorded = record_block_committed_change(&block, CommittedWorldOperation::UPDATE);
    ASSERT(recorded, "block growth publication failed block=% pos=%", block.id, block.pos);
}

}  // namespace

void update_chunk_blocks(Chunk& chunk, f32 dt) {
    if (chunk.blocks == nullptr) return;
    BlockUpdateList& list = chunk.blocks->updates;
    merge_pending_block_updates(list);
    // An update never adds or removes blocks, so every listed record stands where the list says;
    // what an update schedules waits in `pending` for the next step. The blocks that stay listed
    // close up in place, keeping their order.
    std::size_t kept = 0;
    for (const ListedBlockUpdate entry : list.active) {
        Block& block = *entry.block;
        if (block_has_state(block, BLOCK_STATE::DESTROYED) || !update_listed_block(block, dt)) continue;
        list.active[kept++] = entry;
    }
    list.active.resize(kept);
    release_block_update_chunk(list);
}

void schedule_block_update(Chunk& chunk, const Block& block) {
    if (chunk.blocks == nullptr) return;
    std::optional<KindStoragePlace> place = stored_block_place(*chunk.blocks, block);
    if (place) schedule_block_place(chunk.blocks->updates, *place, *stored_block_at(*chunk.blocks, *place));
}

void schedule_block_update(const Block& block) {
    Chunk* chunk = get_chunk_of_tile(block.pos);
    if (chunk != nullptr) schedule_block_update(*chunk, block);
}

bool update_block(Bush& bush, f32 dt) {
    if (bush.bushstate == BUSH_STATE::IDLE) {
        bush.bushstate = BUSH_STATE::GROWING;
        bush.growthprogress = 0.0f;
    }
    if (bush.bushstate != BUSH_STATE::GROWING) return false;
    if (grow(bush, dt)) bush.bushstate = BUSH_STATE::GROWN;
    record_block_update(bush);
    return bush.bushstate == BUSH_STATE::GROWING;
}

bool update_block(Wheat& wheat, f32 dt) {
    if (wheat.wheatstate != WHEAT_STATE::GROWING) return false;
    if (grow(wheat, dt)) wheat.wheatstate = WHEAT_STATE::GROWN;
    record_block_update(wheat);
    return wheat.wheatstate == WHEAT_STATE::GROWING;
}

bool default_update_block(Block&) {
    return false;
}
