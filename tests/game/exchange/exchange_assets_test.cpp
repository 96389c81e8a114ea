// The asset ledger of an exchange: counting, reserving with its one split, releasing, consuming and
// crediting, what each journals, and that every refusal leaves stacks and journals as they were.
// Also the exchange-scoped change records and an exchange's emptiness.
#include <limits>
#include <random>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "game/block/block_lookups.h"
#include "game/exchange/exchange_assets.h"
#include "game/exchange/exchange_change_records.h"
#include "game/exchange/exchange_runtime.h"
#include "game/exchange/transaction.h"
#include "game/item/item_move.h"
#include "game/item/item_pool.h"
#include "game/item/item_slot_storage.h"
#include "game/item/item_spawn.h"
#include "support/exchange_world.h"

namespace {

constexpr player_id ana{1};
constexpr player_id bo{2};

using StackImage = std::tuple<u64, u64, ITEM_TYPE, s64, ITEM_STATE, u64>;

struct ExchangeAssetsTest : ExchangeWorldFixture {
    void SetUp() override {
        ExchangeWorldFixture::SetUp();
        add_players({1, 2});
    }

    // A stack of its own in a new slot, whatever the player already holds (credits would merge).
    item_id put(player_id owner, ITEM_TYPE kind, s64 count, bool reserved = false) {
        ItemStack stack = create_item_stack(kind, count, item_id{}, owner);
        if (reserved) set_item_state(stack, ITEM_STATE::RESERVED);
        const ItemSpawnResult result =
            attach_item_stack_mutation(&stack, exchange_item_owner(exchange->id), exchange->pos,
                                       static_cast<s64>(exchange->item_slots.slots.size()));
        EXPECT_TRUE(result.ok);
        return result.id;
    }

    // Every stack of the exchange in slot order, as compared before and after a refusal.
    std::vector<StackImage> image() const {
        std::vector<StackImage> stacks;
        for (const ItemSlot& slot : exchange->item_slots.slots) {
            const ItemStack* stack = slot_get_stack(&slot);
            if (stack == nullptr) continue;
            stacks.emplace_back(stack->id.value, stack->owner_id.value, stack->item_type, stack->count, stack->state,
                                stack->revision);
        }
        return stacks;
    }

    static const ItemStack& stack(item_id id) { return *get_item_raw(id); }
};

s64 count_of(const std::vector<CommittedWorldChange>& changes, CommittedWorldObjectKind kind,
             CommittedWorldOperation operation) {
    s64 count = 0;
    for (const CommittedWorldChange& change : changes) count += change.kind == kind && change.operation == operation;
    return count;
}

TEST_F(ExchangeAssetsTest, ReservingTurnsWholeStacksAndSplitsOnlyWhereTheAmountRunsOut) {
    const item_id three = put(ana, ITEM_TYPE::LOG, 3);
    const item_id four = put(ana, ITEM_TYPE::LOG, 4);
    take_changes();

    ASSERT_TRUE(reserve_exchange_asset(exchange, ana, ITEM_TYPE::LOG, 5));

    EXPECT_TRUE(has_item_state(stack(three), ITEM_STATE::RESERVED));
    EXPECT_EQ(stack(three).count, 3);
    EXPECT_FALSE(has_item_state(stack(four), ITEM_STATE::RESERVED));  // the free rest keeps the old id
    EXPECT_EQ(stack(four).count, 2);
    ASSERT_EQ(exchange->item_slots.slots.size(), 3u);
    const ItemStack* split = slot_get_stack(&exchange->item_slots.slots[2]);
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->count, 2);
    EXPECT_TRUE(has_item_state(*split, ITEM_STATE::RESERVED));
    EXPECT_EQ(free_amount(ana, ITEM_TYPE::LOG), 2);
    EXPECT_EQ(reserved_amount(ana, ITEM_TYPE::LOG), 5);
    EXPECT_TRUE(all_item_pools_valid());

    const std::vector<CommittedWorldChange> changes = take_changes();
    EXPECT_EQ(count_of(changes, CommittedWorldObjectKind::ITEM, CommittedWorldOperation::UPDATE), 2);
    EXPECT_EQ(count_of(changes, CommittedWorldObjectKind::ITEM, CommittedWorldOperation::CREATE), 1);
    ASSERT_EQ(count_of(changes, CommittedWorldObjectKind::EXCHANGE_ASSETS, CommittedWorldOperation::UPDATE), 1);
    const CommittedWorldChange& assets = changes.back();
    EXPECT_EQ(assets.kind, CommittedWorldObjectKind::EXCHANGE_ASSETS);
    EXPECT_EQ(assets.id, ana.value);
    EXPECT_EQ(assets.scope_id, exchange->id.value);
    EXPECT_EQ(assets.revision, 1u);
}

TEST_F(ExchangeAssetsTest, ReleasingSplitsTheReservedStackAndConsumingDestroysWhatIsUsedUp) {
    const item_id held = put(ana, ITEM_TYPE::GOLD, 10, true);
    ASSERT_TRUE(release_exchange_asset(exchange, ana, ITEM_TYPE::GOLD, 4));
    EXPECT_EQ(stack(held).count, 6);
    EXPECT_TRUE(has_item_state(stack(held), ITEM_STATE::RESERVED));
    EXPECT_EQ(free_amount(ana, ITEM_TYPE::GOLD), 4);

    ASSERT_TRUE(consume_reserved_exchange_asset(exchange, ana, ITEM_TYPE::GOLD, 2));
    EXPECT_EQ(stack(held).count, 4);
    take_changes();
    ASSERT_TRUE(consume_reserved_exchange_asset(exchange, ana, ITEM_TYPE::GOLD, 4));
    // Used up exactly: marked, count and reservation kept for the consumers, counted nowhere.
    EXPECT_EQ(stack(held).state, ITEM_STATE::DESTROYED_AND_RESERVED);
    EXPECT_EQ(stack(held).count, 4);
    EXPECT_EQ(reserved_amount(ana, ITEM_TYPE::GOLD), 0);
    EXPECT_EQ(free_amount(ana, ITEM_TYPE::GOLD), 4);
    const std::vector<CommittedWorldChange> changes = take_changes();
    EXPECT_EQ(count_of(changes, CommittedWorldObjectKind::ITEM, CommittedWorldOperation::DESTROY), 1);
    EXPECT_TRUE(all_item_pools_valid());
}

TEST_F(ExchangeAssetsTest, ZeroAmountsAndTheirRecords) {
    put(ana, ITEM_TYPE::BREAD, 2, true);
    take_changes();
    const auto before = image();
    EXPECT_FALSE(reserve_exchange_asset(exchange, ana, ITEM_TYPE::BREAD, 0));
    EXPECT_TRUE(take_changes().empty());
    EXPECT_TRUE(credit_exchange_asset(exchange, ana, ITEM_TYPE::BREAD, 0));
    EXPECT_TRUE(take_changes().empty());
    EXPECT_TRUE(release_exchange_asset(exchange, ana, ITEM_TYPE::BREAD, 0));
    EXPECT_TRUE(consume_reserved_exchange_asset(exchange, ana, ITEM_TYPE::BREAD, 0));
    const std::vector<CommittedWorldChange> changes = take_changes();
    ASSERT_EQ(changes.size(), 1u);  // both merged into the player's one entry
    EXPECT_EQ(changes[0].kind, CommittedWorldObjectKind::EXCHANGE_ASSETS);
    EXPECT_EQ(image(), before);
}

TEST_F(ExchangeAssetsTest, RefusalsChangeNothing) {
    put(ana, ITEM_TYPE::LOG, 3);
    put(ana, ITEM_TYPE::LOG, 4, true);
    put(bo, ITEM_TYPE::LOG, 50);
    put(ana, ITEM_TYPE::BERRY, 50);
    take_changes();
    const auto before = image();

    // Free and reserved together would cover 5, but only free goods can be reserved.
    EXPECT_FALSE(reserve_exchange_asset(exchange, ana, ITEM_TYPE::LOG, 5));
    EXPECT_FALSE(reserve_exchange_asset(exchange, ana, ITEM_TYPE::LOG, -1));
    EXPECT_FALSE(release_exchange_asset(exchange, ana, ITEM_TYPE::LOG, 5));
    EXPECT_FALSE(release_exchange_asset(exchange, ana, ITEM_TYPE::LOG, -1));
    EXPECT_FALSE(consume_reserved_exchange_asset(exchange, ana, ITEM_TYPE::LOG, 5));
    EXPECT_FALSE(credit_exchange_asset(exchange, ana, ITEM_TYPE::LOG, -1));
    EXPECT_FALSE(reserve_exchange_asset(nullptr, ana, ITEM_TYPE::LOG, 1));
    EXPECT_FALSE(credit_exchange_asset(nullptr, ana, ITEM_TYPE::LOG, 1));
    EXPECT_EQ(exchange_asset_amount(nullptr, ana, ITEM_TYPE::LOG, false), 0);

    EXPECT_EQ(image(), before);
    EXPECT_TRUE(take_changes().empty());
}

TEST_F(ExchangeAssetsTest, AmountsCountOnlyTheOwnersLiveStacksOfTheKind) {
    put(ana, ITEM_TYPE::LOG, 3);
    put(ana, ITEM_TYPE::LOG, 4, true);
    put(bo, ITEM_TYPE::LOG, 7);
    put(ana, ITEM_TYPE::FLOUR, 9);
    const item_id gone = put(ana, ITEM_TYPE::LOG, 20, true);
    ASSERT_TRUE(consume_reserved_exchange_asset(exchange, ana, ITEM_TYPE::LOG, 24));
    ASSERT_TRUE(has_item_state(stack(gone), ITEM_STATE::DESTROYED));
    EXPECT_EQ(free_amount(ana, ITEM_TYPE::LOG), 3);
    EXPECT_EQ(reserved_amount(ana, ITEM_TYPE::LOG), 0);
    EXPECT_EQ(free_amount(bo, ITEM_TYPE::LOG), 7);
}

TEST_F(ExchangeAssetsTest, CreditingAddsToTheFirstFreeStackOrOpensOne) {
    put(ana, ITEM_TYPE::GOLD, 5, true);
    ASSERT_TRUE(credit_exchange_asset(exchange, ana, ITEM_TYPE::GOLD, 3));  // only a reserved stack: a new one
    ASSERT_EQ(exchange->item_slots.slots.size(), 2u);
    const item_id first_free = put(ana, ITEM_TYPE::GOLD, 1);
    ASSERT_TRUE(credit_exchange_asset(exchange, ana, ITEM_TYPE::GOLD, 10));
    EXPECT_EQ(slot_get_stack(&exchange->item_slots.slots[1])->count, 13);  // the first free one in slot order
    EXPECT_EQ(stack(first_free).count, 1);
    EXPECT_EQ(free_amount(ana, ITEM_TYPE::GOLD), 14);

    // A credit the first free stack cannot hold opens a new stack rather than wrap its count.
    const s64 largest = std::numeric_limits<s64>::max();
    ASSERT_TRUE(exchange_asset_can_credit(exchange, bo, ITEM_TYPE::LOG, largest));
    ASSERT_TRUE(credit_exchange_asset(exchange, bo, ITEM_TYPE::LOG, largest - 1));
    ASSERT_TRUE(credit_exchange_asset(exchange, bo, ITEM_TYPE::LOG, 2));
    EXPECT_EQ(slot_get_stack(&exchange->item_slots.slots.back())->count, 2);
    EXPECT_EQ(free_amount(bo, ITEM_TYPE::LOG), largest);  // the sum saturates, the stacks do not
    EXPECT_TRUE(all_item_pools_valid());
}

TEST_F(ExchangeAssetsTest, TheTradeableKinds) {
    for (u8 value = 0; value <= 12; ++value) {
        const ITEM_TYPE kind = static_cast<ITEM_TYPE>(value);
        const bool tradeable = kind != ITEM_TYPE::NONE && kind != ITEM_TYPE::GOLD && kind != ITEM_TYPE::AXE &&
                               kind != ITEM_TYPE::PICKAXE && value <= 11;
        EXPECT_EQ(is_exchange_item_type(kind), tradeable) << int{value};
    }
}

TEST_F(ExchangeAssetsTest, ChangeRecordsCarryTheExchangeAndMergePerObject) {
    take_changes();
    EXPECT_TRUE(record_exchange_assets_changed(exchange, ana));
    EXPECT_TRUE(record_exchange_assets_changed(exchange, ana));
    EXPECT_TRUE(record_exchange_assets_changed(exchange, bo));
    EXPECT_FALSE(record_exchange_assets_changed(exchange, player_id{}));
    EXPECT_FALSE(record_exchange_order_changed(exchange, ORDER_TYPE::NONE, 5, CommittedWorldOperation::CREATE));
    EXPECT_FALSE(record_exchange_order_changed(exchange, ORDER_TYPE::BIDORDER, 0, CommittedWorldOperation::CREATE));
    EXPECT_FALSE(record_exchange_order_changed(exchange, ORDER_TYPE::BIDORDER, 5, CommittedWorldOperation::NONE));
    EXPECT_TRUE(record_exchange_order_changed(exchange, ORDER_TYPE::ASKORDER, 5, CommittedWorldOperation::UPDATE));
    EXPECT_FALSE(record_exchange_transaction_created(exchange, nullptr));
    const std::vector<CommittedWorldChange> changes = take_changes();
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].id, ana.value);
    EXPECT_EQ(changes[1].id, bo.value);
    EXPECT_EQ(changes[2].kind, CommittedWorldObjectKind::EXCHANGE_ASK_ORDER);
    for (const CommittedWorldChange& change : changes) {
        EXPECT_EQ(change.scope_id, exchange->id.value);
        EXPECT_EQ(change.revision, 1u);
    }
}

TEST_F(ExchangeAssetsTest, AnExchangeInNoGroupRecordsIntoTheHostJournal) {
    Exchange loose;
    loose.id = block_id{77};
    loose.pos = world_tile{5000, 5000};  // no chunk is loaded there
    reset_committed_change_journal(&host_change_journal());
    ASSERT_TRUE(record_exchange_assets_changed(&loose, ana));
    ASSERT_EQ(host_change_journal().changes.size(), 1u);
    EXPECT_EQ(host_change_journal().changes[0].scope_id, 77u);
    take_changes();
}

TEST_F(ExchangeAssetsTest, AnExchangeIsEmptyOnlyWithoutOrdersTradesAndSlots) {
    EXPECT_TRUE(exchange_authoritative_runtime_is_empty(exchange));
    EXPECT_FALSE(exchange_authoritative_runtime_is_empty(nullptr));
    const item_id id = put(ana, ITEM_TYPE::LOG, 1);
    EXPECT_FALSE(exchange_authoritative_runtime_is_empty(exchange));
    deinit_exchange_authoritative_runtime(exchange);
    EXPECT_EQ(get_item_raw(id), nullptr);
    EXPECT_TRUE(exchange_authoritative_runtime_is_empty(exchange));
    EXPECT_TRUE(all_item_pools_valid());

    const block_id exchange_id = exchange->id;
    EXPECT_FALSE(remove_exchange_from_world(exchange_tile, block_id{exchange_id.value + 1000}));
    EXPECT_TRUE(remove_exchange_from_world(exchange_tile, exchange_id));
    EXPECT_EQ(get_exchange_from_chunk_raw(exchange_tile, exchange_id), nullptr);
    exchange = nullptr;
}

// Goods leaving an exchange by another path (a consumer removing a stack) move the last slot into
// the hole, so the owner's stacks change their slot order; the ledger must follow the slots, with
// or without a slot added afterwards to bring the count back.
TEST_F(ExchangeAssetsTest, TheLedgerFollowsSlotsThatChangedBehindIt) {
    for (const bool refill : {false, true}) {
        SCOPED_TRACE(refill ? "a slot added after the removal" : "a slot removed");
        const item_id filler = put(bo, ITEM_TYPE::LOG, 1);
        const item_id first = put(ana, ITEM_TYPE::LOG, 3);
        const item_id last = put(ana, ITEM_TYPE::LOG, 4);
        ASSERT_EQ(free_amount(ana, ITEM_TYPE::LOG), 7);  // the ledger has seen this layout

        ASSERT_TRUE(remove_item_from_owner(filler));  // `last` now stands before `first`
        if (refill) put(bo, ITEM_TYPE::BREAD, 2);
        ASSERT_TRUE(reserve_exchange_asset(exchange, ana, ITEM_TYPE::LOG, 4));
        EXPECT_TRUE(has_item_state(stack(last), ITEM_STATE::RESERVED));
        EXPECT_EQ(stack(last).count, 4);
        EXPECT_FALSE(has_item_state(stack(first), ITEM_STATE::RESERVED));
        ASSERT_TRUE(credit_exchange_asset(exchange, ana, ITEM_TYPE::LOG, 1));
        EXPECT_EQ(stack(first).count, 4);
        EXPECT_EQ(reserved_amount(ana, ITEM_TYPE::LOG), 4);
        EXPECT_TRUE(all_item_pools_valid());

        clear_item_slot_storage(&exchange->item_slots);
        EXPECT_EQ(free_amount(ana, ITEM_TYPE::LOG), 0);
    }
}

// Random ledger operations mixed with stacks put in and taken out behind the ledger: every amount
// agrees with a walk over every slot after every step, and every plan takes the stacks that walk
// finds first.
TEST_F(ExchangeAssetsTest, ARandomRunAgreesWithAWalkOverEverySlot) {
    const std::vector<player_id> owners{ana, bo};
    const std::vector<ITEM_TYPE> kinds{ITEM_TYPE::LOG, ITEM_TYPE::GOLD};
    const auto walked = [&](player_id owner, ITEM_TYPE kind, bool reserved) {
        s64 sum = 0;
        for (const ItemSlot& slot : exchange->item_slots.slots) {
            const ItemStack* held = slot_get_stack(&slot);
            if (held == nullptr || held->owner_id != owner || held->item_type != kind) continue;
            if (has_item_state(*held, ITEM_STATE::DESTROYED)) continue;
            if (has_item_state(*held, ITEM_STATE::RESERVED) == reserved) sum += held->count;
        }
        return sum;
    };
    const auto first_walked = [&](player_id owner, ITEM_TYPE kind, bool reserved) {
        for (const ItemSlot& slot : exchange->item_slots.slots) {
            const ItemStack* held = slot_get_stack(&slot);
            if (held == nullptr || held->owner_id != owner || held->item_type != kind || held->count < 1) continue;
            if (has_item_state(*held, ITEM_STATE::DESTROYED)) continue;
            if (has_item_state(*held, ITEM_STATE::RESERVED) == reserved) return held->id;
        }
        return item_id{};
    };
    std::mt19937_64 random(11);
    for (int step = 0; step < 3000; ++step) {
        const player_id owner = owners[random() % owners.size()];
        const ITEM_TYPE kind = kinds[random() % kinds.size()];
        const s64 amount = static_cast<s64>(random() % 12);
        const item_id first_free = first_walked(owner, kind, false);
        const item_id first_reserved = first_walked(owner, kind, true);
        const s64 first_free_count = first_free.value == 0 ? 0 : stack(first_free).count;
        const s64 first_reserved_count = first_reserved.value == 0 ? 0 : stack(first_reserved).count;
        switch (random() % 7) {
            case 0:
                if (reserve_exchange_asset(exchange, owner, kind, amount) && amount >= first_free_count) {
                    EXPECT_TRUE(has_item_state(stack(first_free), ITEM_STATE::RESERVED));
                }
                break;
            case 1:
                if (release_exchange_asset(exchange, owner, kind, amount) && amount >= first_reserved_count &&
                    first_reserved.value != 0) {
                    EXPECT_FALSE(has_item_state(stack(first_reserved), ITEM_STATE::RESERVED));
                }
                break;
            case 2:
                if (consume_reserved_exchange_asset(exchange, owner, kind, amount) && first_reserved.value != 0 &&
                    amount > 0) {
                    const ItemStack& used = stack(first_reserved);
                    EXPECT_TRUE(has_item_state(used, ITEM_STATE::DESTROYED) ||
                                used.count == first_reserved_count - amount);
                }
                break;
            case 3:
                ASSERT_TRUE(credit_exchange_asset(exchange, owner, kind, amount));
                if (first_free.value != 0) {
                    EXPECT_EQ(stack(first_free).count, first_free_count + amount);
                }
                break;
            case 4:
                put(owner, kind, amount + 1, random() % 2 == 0);
                break;
            default:
                if (!exchange->item_slots.slots.empty()) {
                    const ItemSlot& slot = exchange->item_slots.slots[random() % exchange->item_slots.slots.size()];
                    ASSERT_TRUE(remove_item_from_owner(slot.stack_id));
                }
                break;
        }
        for (const player_id who : owners) {
            for (const ITEM_TYPE what : kinds) {
                ASSERT_EQ(free_amount(who, what), walked(who, what, false)) << "step " << step;
                ASSERT_EQ(reserved_amount(who, what), walked(who, what, true)) << "step " << step;
            }
        }
    }
    EXPECT_TRUE(all_item_pools_valid());
}

}  // namespace
