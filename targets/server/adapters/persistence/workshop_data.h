// WorkshopData: the stored form of a workshop's own members, the `data` text of its `blocks` row:
// its type and state, its craft orders with their products by record name, the product of the
// recipe in progress by record name, and the craft's progress. Names rather than kind values, so a
// stored row does not depend on the numbering of item kinds. Values; any thread.
#pragma once

#include <string>
#include <vector>

#include "engine/record/describe.h"
#include "engine/types.h"
#include "game/object/ids.h"
#include "game/production/craft_order.h"
#include "game/production/workshop.h"
#include "game/production/workshop_type.h"

struct WorkshopCraftOrderRow {
    craftorder_id id{};
    CRAFT_ORDER_STATE state = CRAFT_ORDER_STATE::NONE;
    CRAFT_ORDER_TYPE order_type = CRAFT_ORDER_TYPE::NONE;
    std::string item_type;
    s32 amount = 0;
};
constexpr auto describe(Tag<WorkshopCraftOrderRow>) {
    return record(
        "WorkshopCraftOrderRow", member("id", &WorkshopCraftOrderRow::id),
        member("state", &WorkshopCraftOrderRow::state), member("order_type", &WorkshopCraftOrderRow::order_type),
        member("item_type", &WorkshopCraftOrderRow::item_type), member("amount", &WorkshopCraftOrderRow::amount));
}

struct WorkshopData {
    WORKSHOP_TYPE type = WORKSHOP_TYPE::NONE;
    WORKSHOP_STATE workshopstate = WORKSHOP_STATE::NONE;
    std::vector<WorkshopCraftOrderRow> orders;
    std::string active_recipe;  // the primary output of the recipe in progress; empty for none
    bool has_active_recipe = false;
    f32 craft_progress = 0;
};
constexpr auto describe(Tag<WorkshopData>) {
    return record("WorkshopData", member("type", &WorkshopData::type),
                  member("workshopstate", &WorkshopData::workshopstate), member("orders", &WorkshopData::orders),
                  member("active_recipe", &WorkshopData::active_recipe),
                  member("has_active_recipe", &WorkshopData::has_active_recipe),
                  member("craft_progress", &WorkshopData::craft_progress));
}

// The workshop's stored form.
WorkshopData workshop_data_of(const Workshop& workshop);
