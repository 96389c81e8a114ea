// Pickaxe: the item kind of the pickaxe, a mining tool; tools have no order book. Its definition is read-only after
// start-up.
#pragma once

#include "game/item/item.h"

struct Pickaxe : Item {
    constexpr Pickaxe() : Item(ITEM_TYPE::PICKAXE) { tool = single_tool_definition(TOOL_ACTION::MINING); }
};
constexpr auto describe(Tag<Pickaxe>) {
    return record("Pickaxe", base<Item>("item"));
}
