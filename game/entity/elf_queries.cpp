#include "game/entity/elf_queries.h"

#include <array>
#include <limits>
#include <string_view>

#include "engine/random.h"
#include "game/entity/elf.h"
#include "game/entity/entity_storage.h"
#include "game/item/item_pool.h"
#include "game/item/item_slot_storage.h"
#include "game/item/item_stack.h"
#include "game/item/tool.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"

namespace {

constexpr std::array<std::string_view, elf_name_count> elf_names = {
    "Aelar",    "Beiro",  "Caelynn", "Drannor",   "Enna",    "Faelar",    "Galinndan", "Hadarai", "Immeral",
    "Ivellios", "Korfel", "Lamlis",  "Mindartis", "Naal",    "Nutae",     "Paelynn",   "Peren",   "Quarion",
    "Riardon",  "Rolen",  "Silvyr",  "Suhnaal",   "Thamior", "Theriatis", "Uthemar",   "Vanuath", "Varis"};

}  // namespace

std::string elf_name_for_random(u64 value) {
    return std::string(elf_names[value % elf_name_count]);
}

std::string generate_elf_name() {
    return elf_name_for_random(random_next_u64());
}

ItemStack* equipped_tool(const Elf* elf, TOOL_ACTION action, s32 minimum_power) {
    if (!elf || elf->equipped_tool_id.value == 0) return nullptr;
    ItemStack* stack = get_item(elf->equipped_tool_id);
    if (!stack) return nullptr;
    const std::optional<ItemOwner> owner = get_item_owner(stack->id);
    if (!owner || owner->kind != OWNER_KIND::ENTITY || owner->key != elf->id.value) return nullptr;
    if (!item_is_tool(stack->item_type)) return nullptr;
    if (action != TOOL_ACTION::NONE && !item_tool_capability(stack->item_type, action, minimum_power)) return nullptr;
    return stack;
}

f32 equipped_tool_work_rate_multiplier(const Elf* elf, TOOL_ACTION action, s32 minimum_power) {
    const ItemStack* stack = equipped_tool(elf, action, minimum_power);
    return stack ? tool_work_rate_multiplier(stack->item_type, action, minimum_power) : 1.0f;
}

bool elf_has_cargo(const Elf* elf) {
    if (!elf) return false;
    for (const ItemSlot& slot : elf->item_slots.slots) {
        const ItemStack* stack = slot_get_stack(&slot);
        if (stack && !has_item_state(*stack, ITEM_STATE::DESTROYED) && stack->id != elf->equipped_tool_id) return true;
    }
    return false;
}

Elf* get_closest_elf(world_tile tile) {
    ChunkGroup* group = get_chunk_group(tile);
    if (!group || !group->entities) return nullptr;
    const world_pos reference = tile_to_world(tile);
    Elf* best = nullptr;
    f32 best_distance = std::numeric_limits<f32>::max();
    stored_elves(*group->entities).for_each([&](Elf& elf, BucketSlot) {
        const f32 d = distance(elf.p, reference);
        if (d < best_distance) {
            best = &elf;
            best_distance = d;
        }
    });
    return best;
}
