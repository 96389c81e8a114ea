#include "game/item/item_stack.h"

#include <limits>

#include "engine/assert.h"
#include "game/simulation/id_counters.h"
#include "game/world/tilemap.h"

namespace {

IdCounters& item_id_counters() {
    ASSERT(tilemap.ids != nullptr, "The item-stack counter is used before the world store is set up.");
    return *tilemap.ids;
}

}  // namespace

ItemStack create_item_stack(ITEM_TYPE kind, s64 count, item_id id, player_id owner) {
    ItemStack stack;
    if (id.value == 0) {
        id = next_item_id();
    } else {
        note_loaded_item_id(id);
    }
    stack.id = id;
    stack.owner_id = owner;
    stack.item_type = kind;
    stack.count = count;
    return stack;
}

item_id next_item_id() {
    return allocate_item_stack_id(item_id_counters());
}

void note_loaded_item_id(item_id id) {
    // The counter is signed, so it never reaches an id this large: nothing to raise it past, and a
    // stored row holding one (a damaged row) must not stop the server.
    if (id.value >= static_cast<u64>(std::numeric_limits<s64>::max())) return;
    raise_id_counter_past(item_id_counters().next_item_stack_id, id.value);
}

void bump_item_revision(ItemStack* stack) {
    if (stack == nullptr) return;
    stack->revision += 1;
    if (stack->revision == 0) stack->revision = 1;
}
