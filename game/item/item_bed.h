// ItemBed: the item kind of a bed as goods. Its definition is read-only after start-up.
#pragma once

#include "game/item/item.h"

struct ItemBed : Item {
    constexpr ItemBed() : Item(ITEM_TYPE::ITEMBED) {}
};
constexpr auto describe(Tag<ItemBed>) {
    return record("ItemBed", notes(Tradeable), base<Item>("item"));
}
