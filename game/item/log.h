// Log: the item kind of logs, felled from trees and needed to build. Its definition is read-only after start-up.
#pragma once

#include "game/item/item.h"

struct Log : Item {
    constexpr Log() : Item(ITEM_TYPE::LOG) {}
};
constexpr auto describe(Tag<Log>) {
    return record("Log", notes(Tradeable), base<Item>("item"));
}
