// Gold: the item kind of gold, the currency of the exchanges; it has no order book. Its definition is read-only after
// start-up.
#pragma once

#include "game/item/item.h"

struct Gold : Item {
    constexpr Gold() : Item(ITEM_TYPE::GOLD) {}
};
constexpr auto describe(Tag<Gold>) {
    return record("Gold", base<Item>("item"));
}
