// The runtime type of the order book's links: a pointer that the typed JSON layer writes as null
// (or, were a link ever set in a template, as an empty object) and that reading never makes, since
// a link to another live record cannot come from a file.
#include "engine/record/type_info_of.h"
#include "game/exchange/limit_level.h"
#include "game/object/object.h"

namespace {

template <class T>
void fill_link_type_info(TypeInfo& info) {
    info.kind = TypeKind::POINTER;
    info.pointee = &type_info_of<Empty>();
    info.pointer_get = [](const void* value) -> void* { return *static_cast<T* const*>(value); };
    info.pointer_emplace = [](void*) -> void* { return nullptr; };
    info.pointer_clear = [](void* value) { *static_cast<T**>(value) = nullptr; };
}

}  // namespace

void custom_type_info(Tag<AskLimitLevel*>, TypeInfo& info) {
    fill_link_type_info<AskLimitLevel>(info);
}
void custom_type_info(Tag<BidLimitLevel*>, TypeInfo& info) {
    fill_link_type_info<BidLimitLevel>(info);
}
void custom_type_info(Tag<AskOrder*>, TypeInfo& info) {
    fill_link_type_info<AskOrder>(info);
}
void custom_type_info(Tag<BidOrder*>, TypeInfo& info) {
    fill_link_type_info<BidOrder>(info);
}
