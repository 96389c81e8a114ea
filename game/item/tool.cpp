#include "game/item/tool.h"

#include <algorithm>
#include <cmath>

#include "game/item/item_cdos.h"

namespace {

// Capabilities at or past this count are never looked at, whatever they hold.
u8 capabilities_in_force(const ToolDefinition& tool) {
    return std::min(tool.capability_count, tool_capability_limit);
}

}  // namespace

bool item_is_tool(ITEM_TYPE kind) {
    const Item* definition = item_cdo(kind);
    if (definition == nullptr) return false;
    const u8 n = capabilities_in_force(definition->tool);
    for (u8 i = 0; i < n; ++i) {
        if (definition->tool.capabilities[i].action != TOOL_ACTION::NONE) return true;
    }
    return false;
}

const ToolCapability* tool_capability(const Item* definition, TOOL_ACTION action, s32 minimum_power) {
    if (definition == nullptr || action == TOOL_ACTION::NONE) return nullptr;
    const u8 n = capabilities_in_force(definition->tool);
    for (u8 i = 0; i < n; ++i) {
        const ToolCapability& capability = definition->tool.capabilities[i];
        if (capability.action == action && capability.power >= minimum_power) return &capability;
    }
    return nullptr;
}

const ToolCapability* item_tool_capability(ITEM_TYPE kind, TOOL_ACTION action, s32 minimum_power) {
    return tool_capability(item_cdo(kind), action, minimum_power);
}

f32 tool_work_rate_multiplier(ITEM_TYPE kind, TOOL_ACTION action, s32 minimum_power) {
    constexpr f32 rate_without_tool = 1.0f;
    const ToolCapability* capability = item_tool_capability(kind, action, minimum_power);
    if (capability == nullptr || std::isnan(capability->work_rate_multiplier)) return rate_without_tool;
    return std::max(rate_without_tool, capability->work_rate_multiplier);
}

u8 item_category(ITEM_TYPE kind) {
    switch (kind) {
        case ITEM_TYPE::LOG:
        case ITEM_TYPE::GOLD:
            return 1;
        case ITEM_TYPE::IRONOREITEM:
            return 3;
        default:
            return 2;
    }
}
