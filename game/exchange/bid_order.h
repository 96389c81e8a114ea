// BidOrder: a resting or settled bid (buy) limit order. Every one is allocated singly and owned by its
// exchange's bid table until persistence is done with it; while it rests it is linked into one
// price level of its book, oldest first. Main thread only.
#pragma once

#include "engine/record/describe.h"
#include "engine/types.h"
#include "game/exchange/order.h"
#include "game/object/ids.h"

struct TypeInfo;
struct BidLimitLevel;

struct BidOrder : Order {
    bid_order_id id{};                    // from the bid counter, independent of the other side's
    bool removed = false;                 // it has left its book (filled or cancelled) and waits to be freed
    BidLimitLevel* limitlevel = nullptr;  // the level it rests in
    BidOrder* previous = nullptr;         // the next older order of the same level
    BidOrder* next = nullptr;             // the next newer order of the same level

    constexpr BidOrder() : Order(ORDER_TYPE::BIDORDER) {}
};
constexpr auto describe(Tag<BidOrder>) {
    return record("BidOrder", base<Order>("order"), member("id", &BidOrder::id),
                  member("removed", &BidOrder::removed, NoNetworking, JsonIgnore),
                  member("limitlevel", &BidOrder::limitlevel, NoNetworking),
                  member("previous", &BidOrder::previous, NoNetworking), member("next", &BidOrder::next, NoNetworking));
}

// The book's links are no data: written as null, or as an empty object, and never made by reading.
void custom_type_info(Tag<BidLimitLevel*>, TypeInfo& info);
void custom_type_info(Tag<BidOrder*>, TypeInfo& info);
