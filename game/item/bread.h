// Bread: the item kind of bread, what elf workers eat. Its definition is read-only after start-up.
#pragma once

#include "game/item/item.h"

struct Bread : Item {
    constexpr Bread() : Item(ITEM_TYPE::BREAD) {}
};
constexpr auto describe(Tag<Bread>) {
    return record("Bread", notes(Tradeable), base<Item>("item"));
}
