#include "game/block/block_materials.h"

#include <algorithm>

#include "game/block/block.h"
#include "game/production/workshop.h"

namespace {

void need_logs(Block& block, s32 amount) {
    block.needed_materials[0] = NeededMaterial{ITEM_TYPE::LOG, amount};
}

}  // namespace

s64 consume_block_material(Block* block, ITEM_TYPE material, s64 amount) {
    s64 remaining = std::max<s64>(0, amount);
    if (block == nullptr) return remaining;
    for (NeededMaterial& entry : block->needed_materials) {
        if (remaining < 1) break;
        if (entry.material != material || entry.amount < 1) continue;
        const s32 taken = static_cast<s32>(std::min<s64>(entry.amount, remaining));
        entry.amount -= taken;
        remaining -= taken;
    }
    return remaining;
}

void needed_materials_wall(Block& block) {
    need_logs(block, block_logs_needed);
}
void needed_materials_bed(Block& block) {
    need_logs(block, block_logs_needed);
}
void needed_materials_exchange(Block& block) {
    need_logs(block, block_logs_needed);
}
void needed_materials_wheat(Block&) {}

void needed_materials_workshop(Workshop& block) {
    switch (block.type) {
        case WORKSHOP_TYPE::MILL:
            need_logs(block, mill_logs_needed);
            break;
        case WORKSHOP_TYPE::BAKERY:
            need_logs(block, bakery_logs_needed);
            break;
        default:
            need_logs(block, block_logs_needed);
            break;
    }
}
