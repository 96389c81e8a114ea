#include "game/exchange/exchange_assets.h"

#include <algorithm>
#include <cstddef>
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

// ---- The index (game/exchange/exchange_asset_index.h) ----

std::vector<IndexedAssetStack>& listed(AssetHolding& holding, AssetState state) {
    return state == AssetState::RESERVED ? holding.reserved : holding.free;
}

__int128& total_of(AssetHolding& holding, AssetState state) {
    return state == AssetState::RESERVED ? holding.reserved_total : holding.free_total;
}

void note_slot_list(ExchangeAssetIndex& index, const ItemSlotStorage& slots) {
    index.slot_count = slots.slots.size();
    index.last_slot_stack = slots.slots.empty() ? item_id{} : slots.slots.back().stack_id;
    index.built = true;
}

// The scan every answer must agree with: the live stacks of each holding, slot by slot.
void rebuild_asset_index(const Exchange& exchange) {
    ExchangeAssetIndex& index = exchange.asset_index;
    index.holdings.clear();
    const std::vector<ItemSlot>& slots = exchange.item_slots.slots;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const ItemStack* stack = slot_get_stack(&slots[i]);
        if (stack == nullptr || has_item_state(*stack, ITEM_STATE::DESTROYED) || stack->count < 1) continue;
        AssetHolding& holding = index.holdings[{stack->owner_id, stack->item_type}];
        const AssetState state = is_state(*stack, AssetState::RESERVED) ? AssetState::RESERVED : AssetState::FREE;
        listed(holding, state).push_back({static_cast<s64>(i), stack->id, stack->count});
        total_of(holding, state) += stack->count;
    }
    note_slot_list(index, exchange.item_slots);
}

bool index_in_step(const Exchange& exchange) {
    const ExchangeAssetIndex& index = exchange.asset_index;
    const std::vector<ItemSlot>& slots = exchange.item_slots.slots;
    if (!index.built || index.slot_count != slots.size()) return false;
    return slots.empty() || slots.back().stack_id == index.last_slot_stack;
}

// The holding, after the index has been brought in step with the slot list; null when the owner
// holds no live stack of the kind.
AssetHolding* synced_holding(const Exchange& exchange, player_id owner, ITEM_TYPE item_type) {
    if (!index_in_step(exchange)) rebuild_asset_index(exchange);
    const auto found = exchange.asset_index.holdings.find({owner, item_type});
    return found == exchange.asset_index.holdings.end() ? nullptr : &found->second;
}

AssetHolding& holding_for_change(Exchange& exchange, player_id owner, ITEM_TYPE item_type) {
    return exchange.asset_index.holdings[{owner, item_type}];
}

// Whether the entry still names what its slot holds: the same stack, live, the holding's, in the
// listed state and with the listed count.
bool entry_holds(const Exchange& exchange, const IndexedAssetStack& entry, player_id owner, ITEM_TYPE item_type,
                 AssetState state) {
    const std::vector<ItemSlot>& slots = exchange.item_slots.slots;
    if (entry.slot < 0 || static_cast<std::size_t>(entry.slot) >= slots.size()) return false;
    const ItemSlot& slot = slots[static_cast<std::size_t>(entry.slot)];
    if (slot.stack_id != entry.id) return false;
    const ItemStack* stack = slot_get_stack(&slot);
    return stack != nullptr && stack->owner_id == owner && stack->item_type == item_type && is_state(*stack, state) &&
           stack->count == entry.count;
}

void insert_in_slot_order(std::vector<IndexedAssetStack>& list, const IndexedAssetStack& entry) {
    const auto at =
        std::lower_bound(list.begin(), list.end(), entry.slot,
                         [](const IndexedAssetStack& listed_entry, s64 slot) { return listed_entry.slot < slot; });
    list.insert(at, entry);
}

// After the ledger attached a stack: it sits in the new last slot, unless the slot list was not
// as the index saw it, in which case the next operation rebuilds.
void index_attached_stack(Exchange& exchange, std::size_t slots_before, const IndexedAssetStack& entry,
                          AssetHolding& holding, AssetState state) {
    ExchangeAssetIndex& index = exchange.asset_index;
    const std::vector<ItemSlot>& slots = exchange.item_slots.slots;
    if (!index.built || index.slot_count != slots_before || slots.size() != slots_before + 1 ||
        slots.back().stack_id != entry.id) {
        index.built = false;
        return;
    }
    listed(holding, state).push_back(entry);
    total_of(holding, state) += entry.count;
    note_slot_list(index, exchange.item_slots);
}

// ---- Plans ----

// One stack of a plan: its place in its list, its id and how much of it the operation takes.
struct PlannedStack {
    item_id id{};
    s64 count = 0;  // the stack's whole count
    s64 take = 0;   // what the operation takes of it; below `count` only for the last one
};

enum class PlanOutcome : u8 { COVERED, SHORT, STALE };

// The first stacks of the holding's list in `state` that together cover `amount`, each checked
// against its slot.
PlanOutcome plan_from_list(const Exchange& exchange, const AssetHolding* holding, player_id owner, ITEM_TYPE item_type,
                           AssetState state, s64 amount, std::vector<PlannedStack>& plan) {
    plan.clear();
    if (holding == nullptr) return amount < 1 ? PlanOutcome::COVERED : PlanOutcome::SHORT;
    const std::vector<IndexedAssetStack>& list = state == AssetState::RESERVED ? holding->reserved : holding->free;
    s64 remaining = amount;
    for (const IndexedAssetStack& entry : list) {
        if (remaining < 1) break;
        if (!entry_holds(exchange, entry, owner, item_type, state)) return PlanOutcome::STALE;
        const s64 take = entry.count < remaining ? entry.count : remaining;
        plan.push_back({entry.id, entry.count, take});
        remaining -= take;
    }
    return remaining > 0 ? PlanOutcome::SHORT : PlanOutcome::COVERED;
}

// The stacks in `state`, in slot order, that together cover `amount`; empty when they do not. A
// stale index is rebuilt first, so the plan is the one a walk over every slot would make.
std::vector<PlannedStack> plan_stacks(const Exchange& exchange, player_id owner, ITEM_TYPE item_type, AssetState state,
                                      s64 amount) {
    std::vector<PlannedStack> plan;
    PlanOutcome outcome =
        plan_from_list(exchange, synced_holding(exchange, owner, item_type), owner, item_type, state, amount, plan);
    if (outcome == PlanOutcome::STALE) {
        rebuild_asset_index(exchange);
        outcome =
            plan_from_list(exchange, synced_holding(exchange, owner, item_type), owner, item_type, state, amount, plan);
        ASSERT(outcome != PlanOutcome::STALE, "exchange % asset index disagrees with its slots after a rebuild",
               exchange.id.value);
    }
    if (outcome != PlanOutcome::COVERED) plan.clear();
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

// The index's side of moving the planned whole stacks (the front of the `from` list) to `to`, and
// of lowering the split one's listed count.
void index_moved_stacks(AssetHolding& holding, const std::vector<PlannedStack>& plan, AssetState from, AssetState to) {
    std::vector<IndexedAssetStack>& source = listed(holding, from);
    std::vector<IndexedAssetStack>& target = listed(holding, to);
    std::size_t whole = 0;
    for (const PlannedStack& entry : plan) {
        if (entry.take < entry.count) break;
        insert_in_slot_order(target, source[whole]);
        total_of(holding, to) += entry.count;
        total_of(holding, from) -= entry.count;
        ++whole;
    }
    if (whole < plan.size()) {
        source[whole].count -= plan[whole].take;
        total_of(holding, from) -= plan[whole].take;
    }
    source.erase(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(whole));
}

// The index's side of a consumption: whole stacks leave the reserved list, the last one touched
// keeps what was not taken.
void index_consumed_stacks(AssetHolding& holding, const std::vector<PlannedStack>& plan) {
    std::size_t whole = 0;
    for (const PlannedStack& entry : plan) {
        holding.reserved_total -= entry.take;
        if (entry.take < entry.count) {
            holding.reserved[whole].count -= entry.take;
        } else {
            ++whole;
        }
    }
    holding.reserved.erase(holding.reserved.begin(), holding.reserved.begin() + static_cast<std::ptrdiff_t>(whole));
}

// Reserving and releasing: whole stacks change state, and the one where the amount runs out is
// split, its moved part becoming a new stack in the target state.
bool move_between_states(Exchange* exchange, player_id owner, ITEM_TYPE item_type, s64 amount, AssetState from,
                         AssetState to, const char* what) {
    const std::vector<PlannedStack> plan = plan_stacks(*exchange, owner, item_type, from, amount);
    if (plan.empty()) return false;
    const PlannedStack& last = plan.back();
    std::optional<ItemSpawnResult> split;
    const std::size_t slots_before = exchange->item_slots.slots.size();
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
    AssetHolding& holding = holding_for_change(*exchange, owner, item_type);
    index_moved_stacks(holding, plan, from, to);
    if (split) {
        record_new_asset_stack(*split, what);
        ItemStack& rest = planned(last);
        rest.count -= last.take;
        publish_updated(rest);
        index_attached_stack(*exchange, slots_before, {static_cast<s64>(slots_before), split->id, last.take}, holding,
                             to);
    }
    record_exchange_assets_changed(exchange, owner);
    return true;
}

// The first free stack of the owner's kind when it can take `amount` more; null when the first
// free stack cannot (a new stack then takes the goods) or there is none.
ItemStack* free_stack_for_credit(const Exchange& exchange, player_id owner, ITEM_TYPE item_type, s64 amount) {
    const AssetHolding* holding = synced_holding(exchange, owner, item_type);
    if (holding != nullptr && !holding->free.empty() &&
        !entry_holds(exchange, holding->free.front(), owner, item_type, AssetState::FREE)) {
        rebuild_asset_index(exchange);
        holding = synced_holding(exchange, owner, item_type);
    }
    if (holding == nullptr || holding->free.empty()) return nullptr;
    const IndexedAssetStack& first = holding->free.front();
    if (first.count > largest_count - amount) return nullptr;
    return get_item_raw(first.id);
}

s64 saturated(__int128 total) {
    return total > largest_count ? largest_count : static_cast<s64>(total);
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
    const AssetHolding* holding = synced_holding(*exchange, owner, item_type);
    if (holding == nullptr) return 0;
    return saturated(reserved ? holding->reserved_total : holding->free_total);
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
        index_consumed_stacks(holding_for_change(*exchange, owner, item_type), plan);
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
        AssetHolding& holding = holding_for_change(*exchange, owner, item_type);
        holding.free.front().count += amount;
        holding.free_total += amount;
    } else {
        const std::size_t slots_before = exchange->item_slots.slots.size();
        const ItemSpawnResult created = attach_new_asset_stack(*exchange, owner, item_type, amount, AssetState::FREE);
        if (!created.ok) return false;
        record_new_asset_stack(created, "credited");
        index_attached_stack(*exchange, slots_before, {static_cast<s64>(slots_before), created.id, amount},
                             holding_for_change(*exchange, owner, item_type), AssetState::FREE);
    }
    record_exchange_assets_changed(exchange, owner);
    return true;
}
