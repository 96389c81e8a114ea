// The item templates: the class default objects of the item kinds, one per ITEM_TYPE value;
// the tool queries read them on the chunk-group threads. Filled once on the main thread during start-up, read-only
// afterwards by any thread.
#pragma once

#include "game/object/object.h"

struct Item;

// Fills the registry the first time, reading (or writing) the kinds' files in ITEM_TYPE order.
void register_item_cdos();

// The kind's template, or none for NONE and for a type outside the family (a base record included).
// A template is only read or copied, never changed; a concrete kind's template is of its own record
// type, reached through its Item.
const Item* item_cdo(ITEM_TYPE kind);
const Item* item_cdo(const TypeInfo* type);
