#include "game/exchange/order_storage.h"

void reset_order_storage(OrderStorage& storage) {
    storage._askorder.clear();
    storage._bidorder.clear();
    storage.count = 0;
}
