#include "support/exchange_world.h"

#include <map>
#include <string>
#include <utility>

#include "game/block/block_lookups.h"
#include "game/exchange/exchange_assets.h"
#include "game/exchange/exchange_runtime.h"
#include "game/exchange/order_book.h"
#include "game/exchange/order_ids.h"
#include "game/item/item_slot_storage.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/world/tile_geometry.h"

namespace {

std::vector<CommittedWorldChange> consumed;

void catch_changes(const CommittedChangeJournal& journal) {
    consumed.insert(consumed.end(), journal.changes.begin(), journal.changes.end());
}

struct Holdings {
    s64 gold = 0;
    std::map<ITEM_TYPE, s64> items;
};

template <class Level>
std::string check_level(const Level& level, u32 index, ITEM_TYPE kind, std::map<player_id, Holdings>& held) {
    if (level.heap_index != index) return "a level does not know its heap index";
    if (level.head == nullptr || level.tail == nullptr) return "a level without orders stands in a heap";
    if (level.head->previous != nullptr || level.tail->next != nullptr) return "a level's ends link outwards";
    s64 sum = 0;
    for (auto* order = level.head; order != nullptr; order = order->next) {
        if (order->limitlevel != &level || order->removed || order->volume < 1 || order->price != level.price ||
            order->item_type != kind) {
            return "a level holds an order that does not belong there";
        }
        if (order->next != nullptr && order->next->previous != order) return "a level's links disagree";
        if (order->next == nullptr && order != level.tail) return "a level's chain does not end at its tail";
        sum += order->volume;
        if constexpr (std::is_same_v<Level, BidLimitLevel>) {
            held[order->owner_id].gold += order->price * order->volume;
        } else {
            held[order->owner_id].items[kind] += order->volume;
        }
    }
    if (sum != level.volume) return "a level's volume is not the sum of its orders'";
    return {};
}

template <class Level, class Table, class Before>
std::string check_side(const Heap<Level>& heap, const Table& levels, ITEM_TYPE kind, Before before,
                       std::map<player_id, Holdings>& held, s64& resting) {
    if (heap.tree.size() != levels.size()) return "a heap and its price table disagree";
    for (u32 i = 0; i < heap.tree.size(); ++i) {
        const Level* level = heap.tree[i];
        auto found = levels.find(level->price);
        if (found == levels.end() || found->second.get() != level) return "a level is missing from its price table";
        if (i > 0 && before(*level, *heap.tree[(i - 1) / 2])) return "a heap is out of order";
        if (std::string fault = check_level(*level, i, kind, held); !fault.empty()) return fault;
        for (auto* order = level->head; order != nullptr; order = order->next) ++resting;
    }
    return {};
}

std::string check_book(const OrderBook& book, std::map<player_id, Holdings>& held, s64& resting) {
    if (std::string fault = check_side(book.bidbook, book.bid_levels, book.item_type, bid_level_before, held, resting);
        !fault.empty()) {
        return fault;
    }
    if (std::string fault = check_side(book.askbook, book.ask_levels, book.item_type, ask_level_before, held, resting);
        !fault.empty()) {
        return fault;
    }
    const BidLimitLevel* bid = heap_peek(book.bidbook);
    const AskLimitLevel* ask = heap_peek(book.askbook);
    if (bid != nullptr && ask != nullptr && bid->price >= ask->price) return "a book is crossed";
    return {};
}

constexpr ITEM_TYPE tradeable_kinds[] = {ITEM_TYPE::BERRY, ITEM_TYPE::ITEMBED,     ITEM_TYPE::ITEMWHEAT,
                                         ITEM_TYPE::LOG,   ITEM_TYPE::IRONOREITEM, ITEM_TYPE::RAWMEAT,
                                         ITEM_TYPE::BREAD, ITEM_TYPE::FLOUR};

}  // namespace

void ExchangeWorldFixture::SetUp() {
    ItemWorldFixture::SetUp();
    consumed.clear();
    set_committed_change_consumer(catch_changes);
    reset_exchange_id_counters();
    group_of(chunk_key_of_tile(exchange_tile));
    const BlockSpawnResult spawned = spawn_exchange(player_id{}, exchange_tile);
    ASSERT_TRUE(spawned.ok);
    exchange = get_exchange_from_chunk(exchange_tile, spawned.id);
    ASSERT_NE(exchange, nullptr);
}

void ExchangeWorldFixture::TearDown() {
    set_committed_change_consumer(nullptr);
    consumed.clear();
    deinit_authoritative_players();
    ItemWorldFixture::TearDown();
}

void ExchangeWorldFixture::add_players(std::initializer_list<u64> player_ids) {
    for (u64 id : player_ids) {
        Player player = player_defaults();
        player.id = player_id{id};
        player.username = "player" + std::to_string(id);
        ASSERT_NE(add_player(std::move(player)), nullptr);
    }
}

void ExchangeWorldFixture::give(player_id player, ITEM_TYPE kind, s64 count) {
    ASSERT_TRUE(credit_exchange_asset(exchange, player, kind, count));
}

s64 ExchangeWorldFixture::free_amount(player_id player, ITEM_TYPE kind) const {
    return exchange_asset_amount(exchange, player, kind, false);
}

s64 ExchangeWorldFixture::reserved_amount(player_id player, ITEM_TYPE kind) const {
    return exchange_asset_amount(exchange, player, kind, true);
}

std::vector<CommittedWorldChange> ExchangeWorldFixture::take_changes() {
    commit_authoritative_world_changes();
    return std::exchange(consumed, {});
}

::testing::AssertionResult exchange_books_consistent(Exchange& exchange) {
    std::map<player_id, Holdings> held;
    s64 resting = 0;
    for (ITEM_TYPE kind : tradeable_kinds) {
        const OrderBook* book = get_orderbook(&exchange, kind);
        if (std::string fault = check_book(*book, held, resting); !fault.empty()) {
            return ::testing::AssertionFailure() << fault << " (item kind " << int{to_underlying(kind)} << ")";
        }
    }
    s64 in_tables = 0;
    std::map<player_id, s64> by_owner;
    auto count = [&](const auto& order) {
        if (order.removed) return;
        ++in_tables;
        ++by_owner[order.owner_id];
    };
    for (const auto& [id, bid] : exchange.bid_orders) count(*bid);
    for (const auto& [id, ask] : exchange.ask_orders) count(*ask);
    if (in_tables != resting) return ::testing::AssertionFailure() << "a resting order of the tables is in no level";
    const std::map<player_id, s64> counted(exchange.resting_by_owner.begin(), exchange.resting_by_owner.end());
    if (counted != by_owner)
        return ::testing::AssertionFailure() << "the resting orders counted by owner are not the tables'";

    std::map<player_id, Holdings> reserved;
    for (const ItemSlot& slot : exchange.item_slots.slots) {
        const ItemStack* stack = slot_get_stack(&slot);
        if (stack == nullptr || has_item_state(*stack, ITEM_STATE::DESTROYED)) continue;
        if (!has_item_state(*stack, ITEM_STATE::RESERVED)) continue;
        Holdings& holdings = reserved[stack->owner_id];
        if (stack->item_type == ITEM_TYPE::GOLD) {
            holdings.gold += stack->count;
        } else {
            holdings.items[stack->item_type] += stack->count;
        }
    }
    for (auto& [player, holdings] : held) std::erase_if(holdings.items, [](const auto& e) { return e.second == 0; });
    std::erase_if(held, [](const auto& e) { return e.second.gold == 0 && e.second.items.empty(); });
    for (const auto& [player, holdings] : reserved) {
        const Holdings& promised = held[player];
        if (holdings.gold != promised.gold || holdings.items != promised.items) {
            return ::testing::AssertionFailure()
                   << "player " << player.value << " holds in reserve what its orders do not (gold " << holdings.gold
                   << ", orders " << promised.gold << ")";
        }
    }
    for (const auto& [player, promised] : held) {
        if (!reserved.contains(player)) {
            return ::testing::AssertionFailure() << "player " << player.value << " has orders but nothing reserved";
        }
    }
    return ::testing::AssertionSuccess();
}

s64 exchange_total(const Exchange& exchange, ITEM_TYPE kind) {
    s64 total = 0;
    for (const ItemSlot& slot : exchange.item_slots.slots) {
        const ItemStack* stack = slot_get_stack(&slot);
        if (stack == nullptr || stack->item_type != kind || has_item_state(*stack, ITEM_STATE::DESTROYED)) continue;
        total += stack->count;
    }
    return total;
}
