#include "game/exchange/exchange_assets.h"

#include <limits>
#include <optional>
#include <vector>

#include "engine/assert.h"
#include "game/exchange/exchange.h"
#include "game/exchange/exchange_change_records.h"
#include "game/item/item_owner.h"
#include "game/item/item_pool.h"
#include "game/item/item_slot_storage.h"
#include "game/item/item_spawn.h"
#include "game/item/item_stack.h"
#include "game/simulation/committed_change_journal.h"

namespace {

constexpr s64 largest_count = std::numeric_limits<s64>::max();

enum class AssetState : u8 { FREE, RESERVED };

bool is_state(const ItemStack& stack, AssetState state) {
    if (has_item_state(stack, ITEM_STATE::DESTROYED)) return false;
    return has_item_state(stack, ITEM_STATE::RESERVED) == (state == AssetState::RESERVED);
}

// The live stack held in a slot that belongs to the owner and is of the kind; null otherwise.
const ItemStack* matching_stack(const ItemSlot& slot, player_id owner, ITEM_TYPE item_type) {
    const ItemStack* stack = slot_get_stack(&slot);
    if (stack == nullptr || stack->owner_id != owner || stack->item_type != item_type) return nullptr;
    return stack;
}

// One stack of a plan: its id and how much of it the operation takes.
struct PlannedStack {
    item_id id{};
    s64 count = 0;  // the stack's whole count
    s64 take = 0;   // what the operation takes of it; below `count` only for the last one
};

// The stacks in `state`, in slot order, that together cover `amount`; empty when they do not.
std::vector<PlannedStack> plan_stacks(const Exchange& exchange, player_id owner, ITEM_TYPE item_type, AssetState state,
                                      s64 amount) {
    std::vector<PlannedStack> plan;
    s64 remaining = amount;
    for (const ItemSlot& slot : exchange.item_slots.slots) {
        if (remaining < 1) break;
        const ItemStack* stack = matching_stack(slot, owner, item_type);
        if (stack == nullptr || !is_state(*stack, state) || stack->count < 1) continue;
        const s64 take = stack->count < remaining ? stack->count : remaining;
        plan.push_back({stack->id, stack->count, take});
        remaining -= take;
    }
    if (remaining > 0) plan.clear();
    return plan;
}

ItemStack& planned(const PlannedStack& entry) {
    ItemStack* stack = get_item_raw(entry.id);
    ASSERT(stack != nullptr, "exchange asset stack % vanished during a ledger operation", entry.id.value);
    return *stack;
}

// Attaches a new stack of the owner's goods to the exchange in a slot after its existing ones.
// Only the attach can fail, so every operation that needs a new stack makes it before it changes
// anything else.
ItemSpawnResult attach_new_asset_stack(Exchange& exchange, player_id owner, ITEM_TYPE item_type, s64 count,
                                       AssetState state) {
    ItemStack stack = create_item_stack(item_type, count, item_id{}, owner);
    if (state == AssetState::RESERVED) set_item_state(stack, ITEM_STATE::RESERVED);
    return attach_item_stack_mutation(&stack, exchange_item_owner(exchange.id), exchange.pos,
                                      static_cast<s64>(exchange.item_slots.slots.size()));
}

void record_new_asset_stack(const ItemSpawnResult& result, const char* what) {
    ASSERT(record_item_spawn_committed_change(result), "exchange % stack publication failed stack=%", what,
           result.id.value);
}

void publish_updated(ItemStack& stack) {
    bump_item_revision(&stack);
    publish_exchange_item_change(&stack, CommittedWorldOperation::UPDATE);
}

// Reserving and releasing: whole stacks change state, and the one where the amount runs out is
// split, its moved part becoming a new stack in the target state.
bool move_between_states(Exchange* exchange, player_id owner, ITEM_TYPE item_type, s64 amount, AssetState from,
                         AssetState to, const char* what) {
    const std::vector<PlannedStack> plan = plan_stacks(*exchange, owner, item_type, from, amount);
    if (plan.empty()) return false;
    const PlannedStack& last = plan.back();
    std::optional<ItemSpawnResult> split;
    if (last.take < last.count) {
        split = attach_new_asset_stack(*exchange, owner, item_type, last.take, to);
        if (!split->ok) return false;
    }
    for (const PlannedStack& entry : plan) {
        if (entry.take < entry.count) continue;
        ItemStack& stack = planned(entry);
        if (to == AssetState::RESERVED) {
            set_item_state(stack, ITEM_STATE::RESERVED);
        } else {
            clear_item_state(stack, ITEM_STATE::RESERVED);
        }
        publish_updated(stack);
    }
    if (split) {
        record_new_asset_stack(*split, what);
        ItemStack& rest = planned(last);
        rest.count -= last.take;
        publish_updated(rest);
    }
    record_exchange_assets_changed(exchange, owner);
    return true;
}

// The first free stack of the owner's kind that can take `amount` more; null when the first free
// stack cannot (a new stack then takes the goods) or there is none.
ItemStack* free_stack_for_credit(const Exchange& exchange, player_id owner, ITEM_TYPE item_type, s64 amount) {
    for (const ItemSlot& slot : exchange.item_slots.slots) {
        const ItemStack* stack = matching_stack(slot, owner, item_type);
        if (stack == nullptr || !is_state(*stack, AssetState::FREE)) continue;
        if (stack->count > largest_count - amount) return nullptr;
        return get_item_raw(stack->id);
    }
    return nullptr;
}

}  // namespace

bool is_exchange_item_type(ITEM_TYPE item_type) {
    switch (item_type) {
        case ITEM_TYPE::BERRY:
        case ITEM_TYPE::ITEMBED:
        case ITEM_TYPE::ITEMWHEAT:
        case ITEM_TYPE::LOG:
        case ITEM_TYPE::IRONOREITEM:
        case ITEM_TYPE::RAWMEAT:
        case ITEM_TYPE::BREAD:
        case ITEM_TYPE::FLOUR:
            return true;
        default:
            return false;
    }
}

s64 exchange_asset_amount(const Exchange* exchange, player_id owner, ITEM_TYPE item_type, bool reserved) {
    if (exchange == nullptr) return 0;
    const AssetState state = reserved ? AssetState::RESERVED : AssetState::FREE;
    s64 sum = 0;
    for (const ItemSlot& slot : exchange->item_slots.slots) {
        const ItemStack* stack = matching_stack(slot, owner, item_type);
        if (stack == nullptr || !is_state(*stack, state) || stack->count < 1) continue;
        if (sum > largest_count - stack->count) return largest_count;
        sum += stack->count;
    }
    return sum;
}

bool reserve_exchange_asset(Exchange* exchange, player_id owner, ITEM_TYPE item_type, s64 amount) {
    if (exchange == nullptr || amount < 1) return false;
    if (exchange_asset_amount(exchange, owner, item_type, false) < amount) return false;
    return move_between_states(exchange, owner, item_type, amount, AssetState::FREE, AssetState::RESERVED, "reserved");
}

bool release_exchange_asset(Exchange* exchange, player_id owner, ITEM_TYPE item_type, s64 amount) {
    if (exchange == nullptr || amount < 0) return false;
    if (exchange_asset_amount(exchange, owner, item_type, true) < amount) return false;
    if (amount == 0) {
        record_exchange_assets_changed(exchange, owner);
        return true;
    }
    return move_between_states(exchange, owner, item_type, amount, AssetState::RESERVED, AssetState::FREE, "released");
}

bool consume_reserved_exchange_asset(Exchange* exchange, player_id owner, ITEM_TYPE item_type, s64 amount) {
    if (exchange == nullptr || amount < 0) return false;
    if (exchange_asset_amount(exchange, owner, item_type, true) < amount) return false;
    if (amount > 0) {
        const std::vector<PlannedStack> plan = plan_stacks(*exchange, owner, item_type, AssetState::RESERVED, amount);
        if (plan.empty()) return false;
        for (const PlannedStack& entry : plan) {
            ItemStack& stack = planned(entry);
            if (entry.take < entry.count) {
                stack.count -= entry.take;
                publish_updated(stack);
            } else {
                // The count and the RESERVED bit stay: the consumers remove the stack as it was.
                set_item_state(stack, ITEM_STATE::DESTROYED);
                bump_item_revision(&stack);
                publish_exchange_item_change(&stack, CommittedWorldOperation::DESTROY);
            }
        }
    }
    record_exchange_assets_changed(exchange, owner);
    return true;
}

bool exchange_asset_can_credit(const Exchange* exchange, player_id owner, ITEM_TYPE item_type, s64 amount) {
    if (exchange == nullptr || amount < 0) return false;
    if (amount == 0) return true;
    if (free_stack_for_credit(*exchange, owner, item_type, amount) != nullptr) return true;
    const std::optional<chunk_group_id> pool = item_pool_id_for_owner(exchange_item_owner(exchange->id), exchange->pos);
    return pool && get_item_pool(*pool) != nullptr && resolve_item_slot_storage(exchange_item_owner(exchange->id));
}

bool credit_exchange_asset(Exchange* exchange, player_id owner, ITEM_TYPE item_type, s64 amount) {
    if (exchange == nullptr || amount < 0) return false;
    if (amount == 0) return true;
    if (ItemStack* stack = free_stack_for_credit(*exchange, owner, item_type, amount)) {
        stack->count += amount;
        publish_updated(*stack);
    } else {
        const ItemSpawnResult created = attach_new_asset_stack(*exchange, owner, item_type, amount, AssetState::FREE);
        if (!created.ok) return false;
        record_new_asset_stack(created, "credited");
    }
    record_exchange_assets_changed(exchange, owner);
    return true;
}
