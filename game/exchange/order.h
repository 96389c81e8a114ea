// Order: the part that both limit-order kinds (AskOrder, BidOrder) begin with. Orders belong to
// their exchange's order table and book, changed only on the main thread.
#pragma once

#include "engine/record/describe.h"
#include "engine/types.h"
#include "game/exchange/wall_clock_time.h"
#include "game/object/ids.h"
#include "game/object/object.h"

struct Order : Object {
    ORDER_TYPE order_type = ORDER_TYPE::NONE;  // NONE only in a bare Order
    player_id owner_id{};
    ITEM_TYPE item_type = ITEM_TYPE::NONE;  // one of the tradeable kinds
    s64 price = 0;                          // limit price per unit, in gold; at least 1
    s64 volume = 0;                         // units not yet filled; at least 1 while the order rests
    WallClockTime time{};                   // when the order was made

    constexpr Order() : Object(OBJECT_TYPE::ORDER) {}

protected:
    // A kind's defaults: the order defaults with the kind's own tag.
    constexpr explicit Order(ORDER_TYPE kind) : Object(OBJECT_TYPE::ORDER), order_type(kind) {}
};
constexpr auto describe(Tag<Order>) {
    return record("Order", notes(Storage, "GeneratedStorage"), base<Object>("object"),
                  member("order_type", &Order::order_type, JsonIgnore), member("owner_id", &Order::owner_id),
                  member("item_type", &Order::item_type, JsonIgnore), member("price", &Order::price),
                  member("volume", &Order::volume), member("time", &Order::time));
}
