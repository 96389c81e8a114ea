// Which craft order started a workshop's craft in progress: only that order may clear the craft,
// so a second order's failed start cannot end a craft already under way. Kept beside the
// workshops, not in their stored state: after a restart no order is known until a restored craft
// task resumes the craft. Main thread and crafting elf workers (under the world mutex).
#pragma once

#include "game/object/ids.h"

struct Workshop;

// 0 when no order is known to have started the craft.
craftorder_id workshop_craft_owner(const Workshop* workshop);
void set_workshop_craft_owner(const Workshop* workshop, craftorder_id order);
