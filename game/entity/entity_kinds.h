// The entity kinds in ENTITY_TYPE order. Include only where the whole family is walked.
#pragma once

#include "game/entity/cow.h"
#include "game/entity/elf.h"
#include "game/entity/pig.h"
#include "game/object/kind_list.h"

using EntityKinds = KindList<Cow, Elf, Pig>;
static_assert(EntityKinds::count == ENTITY_TYPE_COUNT);
