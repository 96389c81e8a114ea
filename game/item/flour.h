// Flour: the item kind of flour, milled from wheat. Its definition is read-only after start-up.
#pragma once

#include "game/item/item.h"

struct Flour : Item {
    constexpr Flour() : Item(ITEM_TYPE::FLOUR) {}
};
constexpr auto describe(Tag<Flour>) {
    return record("Flour", notes(Tradeable), base<Item>("item"));
}
