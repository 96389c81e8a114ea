#include "game/exchange/exchange.h"

#include "engine/record/type_info.h"

void custom_type_info(Tag<ExchangeBidOrders>, TypeInfo& info) {
    info.kind = TypeKind::PROCEDURE;
    info.name = "ExchangeBidOrders";
}

void custom_type_info(Tag<ExchangeAskOrders>, TypeInfo& info) {
    info.kind = TypeKind::PROCEDURE;
    info.name = "ExchangeAskOrders";
}
