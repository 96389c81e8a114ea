// The order templates: the class default objects of the two order kinds, one per ORDER_TYPE value.
// Nothing reads them yet; their files are kept so that an installation holds the full set. Filled
// once on the main thread during start-up, read-only afterwards by any thread.
#pragma once

#include "game/object/object.h"

struct Order;

// Fills the registry the first time, reading (or writing) the kinds' files in ORDER_TYPE order.
void register_order_cdos();

// The kind's template, or none for NONE and for a type outside the family (the bare Order
// included). A template is only read or copied, never changed; it is of its kind's own record
// type, reached through its Order.
const Order* order_cdo(ORDER_TYPE kind);
const Order* order_cdo(const TypeInfo* type);
