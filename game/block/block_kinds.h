// The block kinds in BLOCK_TYPE order. Include only where the whole family is walked.
#pragma once

#include "game/block/bed.h"
#include "game/block/bush.h"
#include "game/block/door.h"
#include "game/block/iron_ore.h"
#include "game/block/tree.h"
#include "game/block/wall.h"
#include "game/block/wheat.h"
#include "game/exchange/exchange.h"
#include "game/object/kind_list.h"
#include "game/production/workshop.h"

using BlockKinds = KindList<Bed, Bush, Door, Exchange, Tree, Wall, Wheat, Workshop, IronOre>;
static_assert(BlockKinds::count == BLOCK_TYPE_COUNT);
