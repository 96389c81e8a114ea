#include "game/exchange/order_cdos.h"

#include "game/exchange/order_kinds.h"
#include "game/object/cdo_registry.h"

namespace {

CdoRegistry<ORDER_TYPE, Order, OrderKinds::count> registry;

}  // namespace

void register_order_cdos() {
    if (!begin_cdo_registry(registry)) return;
    store_cdos(registry, OrderKinds{});
}

const Order* order_cdo(ORDER_TYPE kind) {
    register_order_cdos();
    return cdo_registry_slot(registry, kind);
}

const Order* order_cdo(const TypeInfo* type) {
    return order_cdo(order_type_from_type(type));
}
