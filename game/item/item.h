// Item: the definition of one item kind (the kind of the goods in an item stack), with its tool
// definition. Each kind has exactly one value at run time, its class default object, written at
// start-up before any chunk-group thread runs and only read afterwards, from any thread.
#pragma once

#include <array>

#include <boost/describe/enum.hpp>

#include "engine/record/describe.h"
#include "engine/types.h"
#include "game/object/object.h"

// The kind of work a tool capability serves.
enum class TOOL_ACTION : u8 {
    NONE = 0,
    WOODCUTTING = 1,
    MINING = 2,
};
BOOST_DESCRIBE_ENUM(TOOL_ACTION, NONE, WOODCUTTING, MINING)

struct ToolCapability {
    TOOL_ACTION action = TOOL_ACTION::NONE;
    f32 work_rate_multiplier = 1.0f;  // how much faster the work goes with this tool
    s32 power = 0;                    // held against the minimum power a task asks for
};
constexpr auto describe(Tag<ToolCapability>) {
    return record("ToolCapability", member("action", &ToolCapability::action),
                  member("work_rate_multiplier", &ToolCapability::work_rate_multiplier),
                  member("power", &ToolCapability::power));
}

inline constexpr u8 tool_capability_limit = 4;

struct ToolDefinition {
    // How many capabilities, counted from the first, are in force; above 4 counts as 4.
    u8 capability_count = 0;
    std::array<ToolCapability, tool_capability_limit> capabilities{};
};
constexpr auto describe(Tag<ToolDefinition>) {
    return record("ToolDefinition", member("capability_count", &ToolDefinition::capability_count),
                  member("capabilities", &ToolDefinition::capabilities));
}

struct Item : Object {
    ITEM_TYPE item_type = ITEM_TYPE::NONE;  // the value stacks of this kind hold in their own item_type
    ToolDefinition tool{};

    constexpr Item() : Object(OBJECT_TYPE::ITEM) {}

protected:
    // A kind's defaults: the item defaults with the kind's own tag.
    constexpr explicit Item(ITEM_TYPE kind) : Object(OBJECT_TYPE::ITEM), item_type(kind) {}
};
constexpr auto describe(Tag<Item>) {
    return record("Item", notes("Default", "ItemNameLookup", "TradeableOrderBooks"), base<Object>("object"),
                  member("item_type", &Item::item_type, JsonIgnore), member("tool", &Item::tool));
}

// The tool of the built-in axe and pickaxe: one capability of power 1 that doubles the work rate.
constexpr ToolDefinition single_tool_definition(TOOL_ACTION action) {
    ToolDefinition tool;
    tool.capability_count = 1;
    tool.capabilities[0] = {action, 2.0f, 1};
    return tool;
}
