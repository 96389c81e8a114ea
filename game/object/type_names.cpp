#include "game/object/type_names.h"

#include <algorithm>
#include <vector>

#include "game/block/block_kinds.h"
#include "game/entity/entity_kinds.h"
#include "game/exchange/order_kinds.h"
#include "game/item/item_kinds.h"
#include "game/object/object_kinds.h"
#include "game/task/task_kinds.h"

namespace {

struct NamedType {
    std::string_view name;
    const TypeInfo* type;
};

template <class... Kinds>
void add_kinds(std::vector<NamedType>& table, KindList<Kinds...>) {
    (table.push_back({type_info_of<Kinds>().name, &type_info_of<Kinds>()}), ...);
}

// Sorted by name once; every lookup is then a binary search over constant text.
const std::vector<NamedType>& named_types() {
    static const std::vector<NamedType> table = [] {
        std::vector<NamedType> t;
        add_kinds(t, BlockKinds{});
        add_kinds(t, EntityKinds{});
        add_kinds(t, ItemKinds{});
        add_kinds(t, TaskKinds{});
        add_kinds(t, OrderKinds{});
        add_kinds(t, ObjectKinds{});
        add_kinds(t, KindList<Empty, Object>{});
        std::ranges::sort(t, {}, &NamedType::name);
        return t;
    }();
    return table;
}

}  // namespace

std::optional<const TypeInfo*> type_from_name(std::string_view name) {
    if (name.empty()) return &type_info_of<Empty>();
    const auto& table = named_types();
    auto found = std::ranges::lower_bound(table, name, {}, &NamedType::name);
    if (found == table.end() || found->name != name) return std::nullopt;
    return found->type;
}

ITEM_TYPE item_type_from_name(std::string_view name) {
    const auto& types = ItemKinds::types();
    for (std::size_t v = 1; v < types.size(); ++v) {
        if (types[v]->name == name) return static_cast<ITEM_TYPE>(v);
    }
    return ITEM_TYPE::NONE;
}
