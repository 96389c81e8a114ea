// Berry: the item kind of berries, gathered from bushes. Its definition is read-only after start-up.
#pragma once

#include "game/item/item.h"

struct Berry : Item {
    constexpr Berry() : Item(ITEM_TYPE::BERRY) {}
};
constexpr auto describe(Tag<Berry>) {
    return record("Berry", notes(Tradeable), base<Item>("item"));
}
