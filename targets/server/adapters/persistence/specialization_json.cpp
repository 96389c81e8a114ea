#include "targets/server/database/specialization_port.h"

#include <limits>
#include <string_view>

#include "engine/record/type_info_of.h"
#include "game/block/block_kinds.h"
#include "game/entity/entity_kinds.h"
#include "game/object/member_filter.h"
#include "game/object/type_names.h"
#include "game/production/recipe.h"
#include "game/simulation/id_counters.h"
#include "game/task/task_kinds.h"
#include "game/world/tilemap.h"
#include "json/json_record.h"
#include "targets/server/adapters/persistence/workshop_data.h"

namespace {

// Members whose value is no data of the record: an owned pointer, a reference to a type, code.
bool holds_no_storable_value(const TypeInfo* type, bool look_through_distinct) {
    if (type == nullptr) return true;
    if (look_through_distinct && type->kind == TypeKind::VARIANT) type = type->aliased;
    if (type == nullptr) return true;
    return type->kind == TypeKind::POINTER || type->kind == TypeKind::TYPE || type->kind == TypeKind::PROCEDURE;
}

bool specialization_ignored(const MemberInfo& member, std::string_view base_name, bool look_through_distinct) {
    return member.name == base_name || member_json_ignored(&member) ||
           holds_no_storable_value(member.type, look_through_distinct);
}

bool block_specialization_ignore(const MemberInfo& member) {
    return specialization_ignored(member, "block", true);
}
bool entity_specialization_ignore(const MemberInfo& member) {
    return specialization_ignored(member, "entity", false);
}
bool task_specialization_ignore(const MemberInfo& member) {
    return specialization_ignored(member, "task", true);
}

JsonWriteOptions write_options(JsonIgnoreCallback ignore) {
    JsonWriteOptions options;
    options.callbacks.ignore = ignore;
    return options;
}

// Calls visit(record) with the record seen as the kind of the list whose value (1 first) is
// `kind`; false when no kind of the list has it. The record must be one of that kind.
template <class Base, class... Kinds, class Visit>
bool visit_as_kind(KindList<Kinds...>, u8 kind, Base& record, Visit&& visit) {
    u8 value = 0;
    bool found = false;
    auto try_kind = [&]<class K>(Tag<K>) {
        ++value;
        if (found || value != kind) return;
        found = true;
        using Seen = std::conditional_t<std::is_const_v<Base>, const K, K>;
        visit(static_cast<Seen&>(record));
    };
    (try_kind(Tag<Kinds>{}), ...);
    return found;
}

std::string workshop_specialization_to_json(const Workshop& workshop) {
    return json_write_string(workshop_data_of(workshop));
}

std::string crafttask_specialization_to_json(const CraftTask& task) {
    CraftTaskData data{task.workshopid, task.craftorderid, std::string(item_type_name(task.item_type))};
    return json_write_string(data);
}

std::string crafthaultask_specialization_to_json(const CraftHaulTask& task) {
    CraftHaulTaskData data{task.workshopid, std::string(item_type_name(task.item_type)), task.itemamount};
    return json_write_string(data);
}

constexpr u64 largest_counted_id = static_cast<u64>(std::numeric_limits<s64>::max());

std::atomic<s64>* craft_order_count() {
    return tilemap.ids ? &tilemap.ids->craft_order_count : nullptr;
}

void replace_craft_orders(Workshop& workshop, const std::vector<WorkshopCraftOrderRow>& rows) {
    std::vector<CraftOrder> orders;
    for (const WorkshopCraftOrderRow& row : rows) {
        ITEM_TYPE product = item_type_from_name(row.item_type);
        // An id no counter can pass would stop the server when counted; such an order is unusable.
        if (product == ITEM_TYPE::NONE || !row.id || row.id.value >= largest_counted_id) continue;
        // An order of so many crafts counts down by one per craft and ends below 1, so it is
        // restored only with an amount the order command could have given it.
        if (row.order_type == CRAFT_ORDER_TYPE::MANY && row.amount < 1) continue;
        CraftOrder order;
        order.id = row.id;
        order.state = row.state;
        order.type = row.order_type;
        order.item_type = product;
        order.amount = row.amount;
        orders.push_back(order);
    }
    if (std::atomic<s64>* count = craft_order_count()) {
        *count -= static_cast<s64>(workshop.orders.size());
        *count += static_cast<s64>(orders.size());
        for (const CraftOrder& order : orders) raise_id_counter_past(tilemap.ids->next_craft_order_id, order.id.value);
    }
    workshop.orders = std::move(orders);
}

}  // namespace

WorkshopData workshop_data_of(const Workshop& workshop) {
    WorkshopData data;
    data.type = workshop.type;
    data.workshopstate = workshop.workshopstate;
    for (const CraftOrder& order : workshop.orders) {
        data.orders.push_back(
            {order.id, order.state, order.type, std::string(item_type_name(order.item_type)), order.amount});
    }
    if (workshop.has_active_recipe) data.active_recipe = item_type_name(workshop.active_recipe.primary_output);
    data.has_active_recipe = workshop.has_active_recipe;
    data.craft_progress = workshop.craft_progress;
    return data;
}

std::string block_specialization_to_json(const Block& block) {
    std::string text = "{}";
    visit_as_kind(BlockKinds{}, to_underlying(block.block_type), block, [&]<class K>(const K& kind) {
        if constexpr (std::is_same_v<K, Workshop>) {
            text = workshop_specialization_to_json(kind);
        } else {
            text = json_write_string(kind, write_options(&block_specialization_ignore));
        }
    });
    return text;
}

std::string entity_specialization_to_json(const Entity& entity) {
    std::string text = "{}";
    visit_as_kind(EntityKinds{}, to_underlying(entity.entity_type), entity, [&](const auto& kind) {
        text = json_write_string(kind, write_options(&entity_specialization_ignore));
    });
    return text;
}

std::string task_specialization_to_json(const Task& task) {
    std::string text = "{}";
    visit_as_kind(TaskKinds{}, to_underlying(task.task_type), task, [&]<class K>(const K& kind) {
        if constexpr (std::is_same_v<K, CraftTask>) {
            text = crafttask_specialization_to_json(kind);
        } else if constexpr (std::is_same_v<K, CraftHaulTask>) {
            text = crafthaultask_specialization_to_json(kind);
        } else {
            text = json_write_string(kind, write_options(&task_specialization_ignore));
        }
    });
    return text;
}

bool workshop_apply_specialization_from_json(Workshop& workshop, std::string_view text) {
    if (text.empty()) return true;
    JsonRead<WorkshopData> read = json_parse_string<WorkshopData>(text);
    if (!read.ok) return false;
    const WorkshopData& data = read.value;
    workshop.type = data.type;
    workshop.workshopstate = data.workshopstate;
    workshop.has_active_recipe = data.has_active_recipe;
    workshop.craft_progress = data.craft_progress;
    workshop.active_recipe = Recipe{};
    ITEM_TYPE product = item_type_from_name(data.active_recipe);
    if (data.has_active_recipe && product != ITEM_TYPE::NONE) {
        // The recipe in progress is stored by its product; its rows come from the recipe table.
        if (const Recipe* recipe = find_recipe_by_output(product)) workshop.active_recipe = *recipe;
    }
    replace_craft_orders(workshop, data.orders);
    return true;
}

bool crafttask_apply_specialization_from_json(CraftTask& task, std::string_view text) {
    if (text.empty()) return true;
    JsonRead<CraftTaskData> read = json_parse_string<CraftTaskData>(text);
    if (!read.ok) return false;
    task.workshopid = read.value.workshopid;
    task.craftorderid = read.value.craftorderid;
    task.item_type = item_type_from_name(read.value.item_type);
    return true;
}

bool crafthaultask_apply_specialization_from_json(CraftHaulTask& task, std::string_view text) {
    if (text.empty()) return true;
    JsonRead<CraftHaulTaskData> read = json_parse_string<CraftHaulTaskData>(text);
    if (!read.ok) return false;
    task.workshopid = read.value.workshopid;
    task.item_type = item_type_from_name(read.value.item_type);
    task.itemamount = read.value.itemamount;
    return true;
}

void clear_injected_task_runtime_fields(Task* task) {
    if (task == nullptr) return;
    task->claimed_tool_id = item_id{};
    switch (task->task_type) {
        case TASK_TYPE::STOCKPILEHAULTASK: {
            auto& haul = static_cast<StockpileHaulTask&>(*task);
            haul.haul_state = HAUL_STATE::START;
            haul.itemid = item_id{};
            break;
        }
        case TASK_TYPE::BUILDSITEHAULTASK: {
            auto& haul = static_cast<BuildsiteHaulTask&>(*task);
            haul.haul_state = HAUL_STATE::START;
            haul.has_found_item = false;
            haul.itemid = item_id{};
            break;
        }
        case TASK_TYPE::CRAFTHAULTASK: {
            auto& haul = static_cast<CraftHaulTask&>(*task);
            haul.haul_state = HAUL_STATE::START;
            haul.has_found_item = false;
            haul.itemid = item_id{};
            break;
        }
        case TASK_TYPE::EXCHANGEDEPOSITTASK:
            // The stack to deposit stays named: the task still means to carry it.
            static_cast<ExchangeDepositTask&>(*task).haul_state = HAUL_STATE::START;
            break;
        default:
            break;
    }
}
