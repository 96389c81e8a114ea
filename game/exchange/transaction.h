// Transaction: one fill of an exchange's order book, buyer and seller at one price. Transactions
// live by value in their book's fill list, which keeps the newest of them; every one is stored.
// Main thread only.
#pragma once

#include "engine/record/describe.h"
#include "engine/types.h"
#include "game/exchange/wall_clock_time.h"
#include "game/object/ids.h"
#include "game/object/object.h"

struct Transaction : Object {
    transaction_id id{};
    player_id buyer_id{};   // owner of the bid that traded
    player_id seller_id{};  // owner of the ask that traded
    ITEM_TYPE item_type = ITEM_TYPE::NONE;
    s64 price = 0;  // the trade price per unit
    s64 volume = 0;
    WallClockTime time{};
    f64 game_created = -1.0;  // world-clock seconds of the fill; negative in a record never given one

    constexpr Transaction() : Object(OBJECT_TYPE::TRANSACTION) {}
};
constexpr auto describe(Tag<Transaction>) {
    return record("Transaction", base<Object>("object"), member("id", &Transaction::id),
                  member("buyer_id", &Transaction::buyer_id), member("seller_id", &Transaction::seller_id),
                  member("item_type", &Transaction::item_type, JsonIgnore), member("price", &Transaction::price),
                  member("volume", &Transaction::volume), member("time", &Transaction::time),
                  member("game_created", &Transaction::game_created));
}
