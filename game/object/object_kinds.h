// The ten object kinds (the base records) in OBJECT_TYPE order. Include only where the whole
// family is walked.
#pragma once

#include "game/block/block.h"
#include "game/entity/entity.h"
#include "game/exchange/order.h"
#include "game/exchange/transaction.h"
#include "game/item/item.h"
#include "game/item/item_stack.h"
#include "game/object/kind_list.h"
#include "game/production/craft_order.h"
#include "game/production/stockpile.h"
#include "game/simulation/player.h"
#include "game/task/task.h"

using ObjectKinds = KindList<Block, CraftOrder, Entity, Item, ItemStack, Order, Player, Stockpile, Task, Transaction>;
static_assert(ObjectKinds::count == OBJECT_TYPE_COUNT);
