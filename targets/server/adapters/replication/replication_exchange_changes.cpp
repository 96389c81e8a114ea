#include "targets/server/adapters/replication/replication_exchange_changes.h"

#include "engine/packet/packet.h"
#include "game/block/block_lookups.h"
#include "game/exchange/book_side.h"
#include "game/exchange/exchange.h"
#include "targets/server/adapters/network/server_send.h"
#include "targets/server/adapters/persistence/exchange_subscriptions.h"
#include "targets/server/adapters/replication/replication_change.h"
#include "targets/server/adapters/replication/replication_items.h"

namespace {

using Kind = CommittedWorldObjectKind;
using Op = CommittedWorldOperation;

template <class O>
void send_order_change(const CommittedWorldChange& change, Exchange& exchange) {
    const O* order = find_order<O>(&exchange, typename BookSide<O>::Id{change.id});
    O gone;
    if (order == nullptr) {
        if (change.operation != Op::DESTROY) return;
        gone.id = typename BookSide<O>::Id{change.id};
        order = &gone;
    }
    Packet packet;
    packet_begin_replication(packet, replication_type_of(change.operation), OBJECT_TYPE::ORDER);
    write_order_item(packet, *order);
    for (player_id player : server_exchange_subscribers(exchange.id)) packet_send_to_player_id(packet, player);
}

const Transaction* find_transaction(Exchange& exchange, transaction_id id) {
    const OrderBook* books[] = {&exchange.books.berry,     &exchange.books.ironoreitem, &exchange.books.itembed,
                                &exchange.books.itemwheat, &exchange.books.log,         &exchange.books.rawmeat,
                                &exchange.books.bread,     &exchange.books.flour};
    for (const OrderBook* book : books) {
        // Fills are appended, so a fill just consumed is found near the end.
        for (auto fill = book->fillbook.rbegin(); fill != book->fillbook.rend(); ++fill) {
            if (fill->id == id) return &*fill;
        }
    }
    return nullptr;
}

void send_transaction(const CommittedWorldChange& change, Exchange& exchange) {
    const Transaction* transaction = find_transaction(exchange, transaction_id{change.id});
    if (transaction == nullptr) return;
    Packet packet;
    packet_begin_replication(packet, REPLICATION_TYPE::UPSERT, OBJECT_TYPE::TRANSACTION);
    write_transaction_item(packet, *transaction);
    for (player_id player : server_exchange_subscribers(exchange.id)) packet_send_to_player_id(packet, player);
}

}  // namespace

void replicate_exchange_change(const CommittedWorldChange& change) {
    Exchange* exchange = get_exchange_globally_raw(block_id{change.scope_id});
    if (exchange == nullptr || server_exchange_subscribers(exchange->id).empty()) return;
    switch (change.kind) {
        case Kind::EXCHANGE_BID_ORDER:
            send_order_change<BidOrder>(change, *exchange);
            break;
        case Kind::EXCHANGE_ASK_ORDER:
            send_order_change<AskOrder>(change, *exchange);
            break;
        case Kind::EXCHANGE_TRANSACTION:
            send_transaction(change, *exchange);
            break;
        default:
            break;
    }
}
