#include "game/item/item_cdos.h"

#include "game/item/item_kinds.h"
#include "game/object/cdo_registry.h"

namespace {

CdoRegistry<ITEM_TYPE, Item, ItemKinds::count> registry;

}  // namespace

void register_item_cdos() {
    fill_cdo_registry(registry, ItemKinds{});
}

const Item* item_cdo(ITEM_TYPE kind) {
    register_item_cdos();
    return cdo_registry_slot(registry, kind);
}

const Item* item_cdo(const TypeInfo* type) {
    return item_cdo(item_type_from_type(type));
}
