// The tool queries: whether an item kind is a tool, which of its capabilities serves an action at
// a required power, and how much faster work goes with it. They read the item kinds' templates
// (item_cdo), never the built-in defaults, so an operator's file can make any kind a tool. Any
// thread may ask once the templates are registered; nothing here writes.
#pragma once

#include "engine/types.h"
#include "game/item/item.h"

// A kind with a capability in force whose action is not NONE. False for NONE and non-item kinds.
bool item_is_tool(ITEM_TYPE kind);

// The first capability in force, in index order, with the action asked for and at least the
// minimum power; none for an absent definition or the action NONE. The reference stays valid for
// the life of the process when it points into a template.
const ToolCapability* tool_capability(const Item* definition, TOOL_ACTION action, s32 minimum_power);

// tool_capability of the kind's template; none when the kind has no template.
const ToolCapability* item_tool_capability(ITEM_TYPE kind, TOOL_ACTION action, s32 minimum_power);

// The matching capability's multiplier, never below 1.0 (the rate without a tool); 1.0 without a
// match, and for a multiplier that is not a number.
f32 tool_work_rate_multiplier(ITEM_TYPE kind, TOOL_ACTION action, s32 minimum_power);

// 1 for LOG and GOLD, 3 for IRONOREITEM, 2 for every other value.
u8 item_category(ITEM_TYPE kind);
