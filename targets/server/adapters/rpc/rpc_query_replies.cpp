#include "targets/server/adapters/rpc/rpc_query_replies.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "game/block/block_lookups.h"
#include "game/economy/economy_snapshot.h"
#include "game/exchange/exchange.h"
#include "game/exchange/order_book.h"
#include "game/exchange/transaction.h"
#include "game/item/item_slot_storage.h"
#include "game/item/item_stack.h"
#include "game/simulation/player.h"
#include "game/simulation/player_timetable.h"
#include "game/simulation/world_clock.h"
#include "targets/server/adapters/network/player_sessions.h"
#include "targets/server/adapters/network/server_context.h"
#include "targets/server/adapters/rpc/server_events.h"

namespace {

// The tradeable kinds in ascending ITEM_TYPE order: the order of a transactions reply.
constexpr std::array tradeable_item_types{ITEM_TYPE::BERRY, ITEM_TYPE::ITEMBED,     ITEM_TYPE::ITEMWHEAT,
                                          ITEM_TYPE::LOG,   ITEM_TYPE::IRONOREITEM, ITEM_TYPE::RAWMEAT,
                                          ITEM_TYPE::BREAD, ITEM_TYPE::FLOUR};
constexpr std::size_t transactions_per_item_type = 16;
static_assert(tradeable_item_types.size() * transactions_per_item_type <= rpc_reply_list_limit,
              "a transactions reply always fits the list limit");
static_assert(transactions_per_item_type <= order_book_fills_kept,
              "a book keeps every fill a transactions reply shows");

// What every exchange query needs: the sender, the exchange and the peer to answer.
struct ExchangeQuery {
    Player* player = nullptr;
    Exchange* exchange = nullptr;
    ENetPeer* peer = nullptr;
};

std::optional<ExchangeQuery> find_exchange_query(world_tile exchange_tile, u64 exchange_id) {
    ExchangeQuery query;
    query.player = server_context().network_client.player;
    query.exchange = get_exchange_from_chunk(exchange_tile, block_id{exchange_id});
    query.peer = server_player_session_peer(query.player);
    if (query.player == nullptr || query.exchange == nullptr || query.peer == nullptr) return std::nullopt;
    return query;
}

// Copies of the resting orders; beyond the list limit, the best-priced ones (`better` orders two).
template <class Order, class Table, class Better>
std::vector<Order> copy_orders(const Table& table, Better better) {
    std::vector<Order> orders;
    orders.reserve(table.size());
    for (const auto& [id, order] : table) orders.push_back(*order);
    if (orders.size() > static_cast<std::size_t>(rpc_reply_list_limit)) {
        auto keep = orders.begin() + rpc_reply_list_limit;
        std::ranges::nth_element(orders, keep, better);
        orders.erase(keep, orders.end());
    }
    return orders;
}

// The last 16 fills of each tradeable kind's book, oldest first, grouped by kind.
std::vector<Transaction> recent_transactions(Exchange& exchange) {
    std::vector<Transaction> transactions;
    for (ITEM_TYPE item_type : tradeable_item_types) {
        const OrderBook* book = get_orderbook(&exchange, item_type);
        if (book == nullptr) continue;
        std::size_t count = std::min(transactions_per_item_type, book->fillbook.size());
        transactions.insert(transactions.end(), book->fillbook.end() - static_cast<std::ptrdiff_t>(count),
                            book->fillbook.end());
    }
    return transactions;
}

}  // namespace

void handle_rpc_get_economy_snapshot() {
    const Client_Context& client = server_context().network_client;
    send_rpc_economy_snapshot(client.peer, economy_build_snapshot(client.id, server_world_clock_time()));
}

void handle_rpc_get_player_timetable() {
    const Client_Context& client = server_context().network_client;
    if (client.player == nullptr) return;
    send_rpc_player_timetable_snapshot(client.peer,
                                       player_timetable_snapshot(client.player, server_world_clock_time()));
}

void handle_rpc_get_ask_orders(world_tile exchange_tile, u64 exchange_id) {
    std::optional<ExchangeQuery> query = find_exchange_query(exchange_tile, exchange_id);
    if (!query) return;
    std::vector<AskOrder> orders = copy_orders<AskOrder>(
        query->exchange->ask_orders, [](const AskOrder& a, const AskOrder& b) { return a.price < b.price; });
    send_rpc_ask_orders_snapshot(query->peer, exchange_tile, block_id{exchange_id}, orders);
}

void handle_rpc_get_bid_orders(world_tile exchange_tile, u64 exchange_id) {
    std::optional<ExchangeQuery> query = find_exchange_query(exchange_tile, exchange_id);
    if (!query) return;
    std::vector<BidOrder> orders = copy_orders<BidOrder>(
        query->exchange->bid_orders, [](const BidOrder& a, const BidOrder& b) { return a.price > b.price; });
    send_rpc_bid_orders_snapshot(query->peer, exchange_tile, block_id{exchange_id}, orders);
}

void handle_rpc_get_transactions(world_tile exchange_tile, u64 exchange_id) {
    std::optional<ExchangeQuery> query = find_exchange_query(exchange_tile, exchange_id);
    if (!query) return;
    send_rpc_transactions_snapshot(query->peer, exchange_tile, block_id{exchange_id},
                                   recent_transactions(*query->exchange));
}

void handle_rpc_get_exchange_items(world_tile exchange_tile, u64 exchange_id) {
    std::optional<ExchangeQuery> query = find_exchange_query(exchange_tile, exchange_id);
    if (!query) return;
    send_player_exchange_items(query->peer, exchange_tile, exchange_id, *query->exchange,
                               server_context().network_client.id);
}

void send_player_exchange_items(ENetPeer* peer, world_tile exchange_tile, u64 exchange_id, const Exchange& exchange,
                                player_id player) {
    std::vector<ItemStack> stacks;
    std::vector<ItemSlot> slots;
    for (const ItemSlot& slot : exchange.item_slots.slots) {
        if (stacks.size() == static_cast<std::size_t>(rpc_reply_list_limit)) break;
        const ItemStack* stack = slot_get_stack(&slot);
        if (stack == nullptr || stack->owner_id != player) continue;
        // Looked up again by the stack's id, which leaves out a DESTROYED stack.
        const ItemSlot* live_slot = get_item_slot(stack->id);
        if (live_slot == nullptr) continue;
        stacks.push_back(*stack);
        slots.push_back(*live_slot);
    }
    send_rpc_exchange_items_snapshot(peer, exchange_tile, block_id{exchange_id}, stacks, slots);
}
