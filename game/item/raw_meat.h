// RawMeat: the item kind of raw meat, from hunted animals. Its definition is read-only after start-up.
#pragma once

#include "game/item/item.h"

struct RawMeat : Item {
    constexpr RawMeat() : Item(ITEM_TYPE::RAWMEAT) {}
};
constexpr auto describe(Tag<RawMeat>) {
    return record("RawMeat", notes(Tradeable), base<Item>("item"));
}
