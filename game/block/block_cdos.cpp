#include "game/block/block_cdos.h"

#include "game/block/block_kinds.h"
#include "game/object/cdo_registry.h"

namespace {

CdoRegistry<BLOCK_TYPE, Block, BlockKinds::count> registry;

}  // namespace

void register_block_cdos() {
    fill_cdo_registry(registry, BlockKinds{});
}

const Block* block_cdo(BLOCK_TYPE kind) {
    register_block_cdos();
    return cdo_registry_slot(registry, kind);
}

const Block* block_cdo(const TypeInfo* type) {
    return block_cdo(block_type_from_type(type));
}
