// The item kinds in ITEM_TYPE order. Include only where the whole family is walked.
#pragma once

#include "game/item/axe.h"
#include "game/item/berry.h"
#include "game/item/bread.h"
#include "game/item/flour.h"
#include "game/item/gold.h"
#include "game/item/iron_ore_item.h"
#include "game/item/item_bed.h"
#include "game/item/item_wheat.h"
#include "game/item/log.h"
#include "game/item/pickaxe.h"
#include "game/item/raw_meat.h"
#include "game/object/kind_list.h"

using ItemKinds = KindList<Berry, Gold, ItemBed, ItemWheat, Log, Axe, IronOreItem, Pickaxe, RawMeat, Bread, Flour>;
static_assert(ItemKinds::count == ITEM_TYPE_COUNT);
