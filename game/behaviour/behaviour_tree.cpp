#include "game/behaviour/behaviour_tree.h"

#include "engine/record/type_info.h"

void custom_type_info(Tag<BehaviourTree>, TypeInfo& info) {
    info.kind = TypeKind::PROCEDURE;
    info.name = "BehaviourTree";
}
