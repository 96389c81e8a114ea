#include "game/object/object_cdos.h"

#include "game/object/cdo_registry.h"
#include "game/object/object_kinds.h"

namespace {

CdoRegistry<OBJECT_TYPE, Object, ObjectKinds::count> registry;

}  // namespace

void register_object_cdos() {
    fill_cdo_registry(registry, ObjectKinds{});
}

const Object* object_cdo(OBJECT_TYPE kind) {
    register_object_cdos();
    return cdo_registry_slot(registry, kind);
}

const Object* object_cdo(const TypeInfo* type) {
    return object_cdo(object_type_from_type(type));
}
