// IronOreItem: the item kind of iron ore, mined from deposits. Its definition is read-only after start-up.
#pragma once

#include "game/item/item.h"

struct IronOreItem : Item {
    constexpr IronOreItem() : Item(ITEM_TYPE::IRONOREITEM) {}
};
constexpr auto describe(Tag<IronOreItem>) {
    return record("IronOreItem", notes(Tradeable), base<Item>("item"));
}
