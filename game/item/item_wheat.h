// ItemWheat: the item kind of wheat, reaped from fields. Its definition is read-only after start-up.
#pragma once

#include "game/item/item.h"

struct ItemWheat : Item {
    constexpr ItemWheat() : Item(ITEM_TYPE::ITEMWHEAT) {}
};
constexpr auto describe(Tag<ItemWheat>) {
    return record("ItemWheat", notes(Tradeable), base<Item>("item"));
}
