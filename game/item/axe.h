// Axe: the item kind of the axe, a woodcutting tool; tools have no order book. Its definition is read-only after
// start-up.
#pragma once

#include "game/item/item.h"

struct Axe : Item {
    constexpr Axe() : Item(ITEM_TYPE::AXE) { tool = single_tool_definition(TOOL_ACTION::WOODCUTTING); }
};
constexpr auto describe(Tag<Axe>) {
    return record("Axe", base<Item>("item"));
}
