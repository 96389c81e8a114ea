// AskOrder: a resting or settled ask (sell) limit order. Every one is allocated singly and owned by its
// exchange's ask table until persistence is done with it; while it rests it is linked into one
// price level of its book, oldest first. Main thread only.
#pragma once

#include "engine/record/describe.h"
#include "engine/types.h"
#include "game/exchange/order.h"
#include "game/object/ids.h"

struct TypeInfo;
struct AskLimitLevel;

struct AskOrder : Order {
    ask_order_id id{};                    // from the ask counter, independent of the other side's
    bool removed = false;                 // it has left its book (filled or cancelled) and waits to be freed
    AskLimitLevel* limitlevel = nullptr;  // the level it rests in
    AskOrder* previous = nullptr;         // the next older order of the same level
    AskOrder* next = nullptr;             // the next newer order of the same level

    constexpr AskOrder() : Order(ORDER_TYPE::ASKORDER) {}
};
constexpr auto describe(Tag<AskOrder>) {
    return record("AskOrder", base<Order>("order"), member("id", &AskOrder::id),
                  member("removed", &AskOrder::removed, NoNetworking, JsonIgnore),
                  member("limitlevel", &AskOrder::limitlevel, NoNetworking),
                  member("previous", &AskOrder::previous, NoNetworking), member("next", &AskOrder::next, NoNetworking));
}

// The book's links are no data: written as null, or as an empty object, and never made by reading.
void custom_type_info(Tag<AskLimitLevel*>, TypeInfo& info);
void custom_type_info(Tag<AskOrder*>, TypeInfo& info);
