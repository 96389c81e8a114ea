// What exchange orders cost. Full path: placement, reservation in the asset ledger, matching,
// settlement and journalling at an exchange standing in a loaded chunk, half of the orders filling
// at once; once a frame's worth of orders the journal is committed to a consumer that frees what
// persistence would (removed orders, consumed stacks), so tables and slots stay the size of a
// frame. Bare book: the same order flow through the books alone (tables, levels, heaps, fills), with
// no ledger or journal. Place and cancel: one order that rests and is cancelled again.
//
// The argument is how many orders rest in the book meanwhile, half bids and half asks, each at a
// price of its own below (bids) or above (asks) the prices the flow trades at; placing or
// cancelling among 10,000 must cost at most twice what it costs among 100. Resting count: the check
// of an order command against the orders its player keeps resting at the exchange, among as many
// of the other players'.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <limits>
#include <memory>

#include "game/block/block_lookups.h"
#include "game/exchange/exchange.h"
#include "game/exchange/exchange_assets.h"
#include "game/exchange/exchange_runtime.h"
#include "game/exchange/order_book.h"
#include "game/exchange/order_cancellation.h"
#include "game/exchange/order_ids.h"
#include "game/exchange/order_placement.h"
#include "game/item/item_move.h"
#include "game/simulation/committed_change_journal.h"
#include "game/simulation/id_counters.h"
#include "game/simulation/player.h"
#include "game/simulation/player_holdings.h"
#include "game/simulation/players_table.h"
#include "game/world/group_membership.h"
#include "game/world/tilemap.h"

namespace {

constexpr world_tile exchange_tile{8, 8};
constexpr player_id flow_seller{1};
constexpr player_id flow_buyer{2};
constexpr player_id resting_buyer{3};
constexpr player_id resting_seller{4};
constexpr s64 plenty = s64{1} << 50;
constexpr s64 orders_per_frame = 4096;
constexpr s64 flow_volume = 5;
constexpr s64 flow_ask_price = 1'000'000;  // above every resting bid, below every resting ask
constexpr s64 flow_bid_price = 1'000'100;
constexpr s64 resting_ask_base = 2'000'000;

// Resting bids stand at even prices; the bids that are placed and cancelled again open a level of
// their own at an odd price among them, so each one sifts through the heap and leaves it from the
// middle.
constexpr s64 resting_bid_price(s64 i) {
    return 2 * (i + 1);
}
s64 cancelled_bid_price(s64 placed, s64 resting) {
    return 2 * (placed % std::max<s64>(resting / 2, 1)) + 1;
}

Exchange* bench_exchange = nullptr;

// What persistence does with the frame's changes: consumed stacks leave their slots, removed
// orders are freed.
void free_like_persistence(const CommittedChangeJournal& journal) {
    for (const CommittedWorldChange& change : journal.changes) {
        if (change.operation != CommittedWorldOperation::DESTROY) continue;
        switch (change.kind) {
            case CommittedWorldObjectKind::ITEM:
                remove_item_from_owner(item_id{change.id});
                break;
            case CommittedWorldObjectKind::EXCHANGE_BID_ORDER:
                remove_projected_exchange_order(bench_exchange, ORDER_TYPE::BIDORDER, change.id);
                break;
            case CommittedWorldObjectKind::EXCHANGE_ASK_ORDER:
                remove_projected_exchange_order(bench_exchange, ORDER_TYPE::ASKORDER, change.id);
                break;
            default:
                break;
        }
    }
}

struct ExchangeBenchWorld {
    IdCounters ids;

    explicit ExchangeBenchWorld(s64 resting) {
        init_tilemap(tilemap, ids);
        Chunk* chunk = init_chunk({0, 0});
        chunk->tiles.fill(TILE_TYPE::GRASS);
        chunk->generation_state = ChunkGenerationState::FINALIZING;
        add_chunk_to_a_group_or_make_a_new_one(*chunk);
        chunk->generation_state = ChunkGenerationState::READY;
        const BlockSpawnResult spawned = spawn_exchange(player_id{}, exchange_tile);
        bench_exchange = get_exchange_from_chunk(exchange_tile, spawned.id);
        for (u64 id = 1; id <= 4; ++id) {
            Player player = player_defaults();
            player.id = player_id{id};
            player.username = "trader" + std::to_string(id);
            add_player(std::move(player));
            credit_exchange_asset(bench_exchange, player_id{id}, ITEM_TYPE::GOLD, plenty);
            credit_exchange_asset(bench_exchange, player_id{id}, ITEM_TYPE::LOG, plenty);
        }
        set_committed_change_consumer(free_like_persistence);
        for (s64 i = 0; i < resting / 2; ++i) {
            exchange_place_bid(bench_exchange, resting_buyer, ITEM_TYPE::LOG, resting_bid_price(i), 1);
            exchange_place_ask(bench_exchange, resting_seller, ITEM_TYPE::LOG, resting_ask_base + i, 1);
        }
        commit_authoritative_world_changes();
    }
    ~ExchangeBenchWorld() {
        set_committed_change_consumer(nullptr);
        reset_committed_change_journal(&host_change_journal());
        bench_exchange = nullptr;
        shutdown_chunk_groups();
        reset_tilemap_chunk_storage();
        reset_tilemap_chunk_group_storage();
        clear_tilemap(tilemap);
        deinit_authoritative_players();
        reset_exchange_id_counters();
    }
};

void BM_ExchangeOrders(benchmark::State& state) {
    ExchangeBenchWorld world(state.range(0));
    s64 placed = 0;
    for (auto _ : state) {
        // An ask that rests as the best, then a bid that fills it whole.
        exchange_place_ask(bench_exchange, flow_seller, ITEM_TYPE::LOG, flow_ask_price + placed % 100, flow_volume);
        exchange_place_bid(bench_exchange, flow_buyer, ITEM_TYPE::LOG, flow_bid_price, flow_volume);
        placed += 2;
        if (placed % orders_per_frame == 0) commit_authoritative_world_changes();
    }
    state.SetItemsProcessed(placed);
    state.counters["slots"] = static_cast<double>(bench_exchange->item_slots.slots.size());
}
BENCHMARK(BM_ExchangeOrders)->Arg(100)->Arg(10000);

void BM_ExchangePlaceAndCancel(benchmark::State& state) {
    ExchangeBenchWorld world(state.range(0));
    OrderBook& book = *get_orderbook(bench_exchange, ITEM_TYPE::LOG);
    s64 placed = 0;
    for (auto _ : state) {
        const s64 price = cancelled_bid_price(placed, state.range(0));
        exchange_place_bid(bench_exchange, flow_buyer, ITEM_TYPE::LOG, price, flow_volume);
        const u64 id = find_bid_level(book, price)->tail->id.value;
        exchange_cancel_order(bench_exchange, flow_buyer, ORDER_TYPE::BIDORDER, id);
        if (++placed % orders_per_frame == 0) commit_authoritative_world_changes();
    }
    state.SetItemsProcessed(placed);
}
BENCHMARK(BM_ExchangePlaceAndCancel)->Arg(100)->Arg(10000);

void BM_ExchangeRestingCount(benchmark::State& state) {
    ExchangeBenchWorld world(state.range(0));
    s64 counted = 0;
    for (auto _ : state) counted += player_resting_orders(*bench_exchange, resting_buyer);
    benchmark::DoNotOptimize(counted);
}
BENCHMARK(BM_ExchangeRestingCount)->Arg(100)->Arg(10000);

// The bare book: an exchange record standing nowhere, its orders rested, matched and freed through
// the book operations only.
struct BareBook {
    Exchange exchange;
    OrderBook* book = get_orderbook(&exchange, ITEM_TYPE::LOG);

    explicit BareBook(s64 resting) {
        reset_exchange_id_counters();
        for (s64 i = 0; i < resting / 2; ++i) {
            add_and_insert_bid(exchange, ITEM_TYPE::LOG, resting_buyer, resting_bid_price(i), 1);
            add_and_insert_ask(exchange, ITEM_TYPE::LOG, resting_seller, resting_ask_base + i, 1);
        }
    }

    // The incoming bid trades with the best asks while they cross, the way matching does, and what
    // fills leaves the book and its table at once.
    void match(BidOrder& bid) {
        while (bid.volume > 0) {
            AskOrder* ask = get_best_ask(*book);
            if (ask == nullptr || ask->price > bid.price) break;
            const s64 units = std::min(bid.volume, ask->volume);
            bid.volume -= units;
            ask->volume -= units;
            bid.limitlevel->volume -= units;
            ask->limitlevel->volume -= units;
            insert_fill(ask->price, units, bid.owner_id, ask->owner_id);
            if (ask->volume == 0) leave(*ask);
        }
        if (bid.volume == 0) leave(bid);
    }
    void insert_fill(s64 price, s64 units, player_id buyer, player_id seller) {
        Transaction& fill = book->fillbook.emplace_back();
        fill.id = allocate_transaction_id();
        fill.buyer_id = buyer;
        fill.seller_id = seller;
        fill.item_type = ITEM_TYPE::LOG;
        fill.price = price;
        fill.volume = units;
        fill.time = wall_clock_time_now();
    }
    void leave(BidOrder& bid) {
        unlink_bid_order(*book, bid);
        bid.removed = true;
        remove_projected_exchange_order(&exchange, ORDER_TYPE::BIDORDER, bid.id.value);
    }
    void leave(AskOrder& ask) {
        unlink_ask_order(*book, ask);
        ask.removed = true;
        remove_projected_exchange_order(&exchange, ORDER_TYPE::ASKORDER, ask.id.value);
    }
};

void BM_OrderBookBare(benchmark::State& state) {
    BareBook bare(state.range(0));
    s64 placed = 0;
    for (auto _ : state) {
        add_and_insert_ask(bare.exchange, ITEM_TYPE::LOG, flow_seller, flow_ask_price + placed % 100, flow_volume);
        bare.match(add_and_insert_bid(bare.exchange, ITEM_TYPE::LOG, flow_buyer, flow_bid_price, flow_volume));
        placed += 2;
        // The fills of a frame go to persistence; the bench keeps the list the size of a frame.
        if (placed % orders_per_frame == 0) bare.book->fillbook.clear();
    }
    state.SetItemsProcessed(placed);
}
BENCHMARK(BM_OrderBookBare)->Arg(100)->Arg(10000);

void BM_OrderBookBarePlaceAndCancel(benchmark::State& state) {
    BareBook bare(state.range(0));
    s64 placed = 0;
    for (auto _ : state) {
        const s64 price = cancelled_bid_price(placed, state.range(0));
        BidOrder& bid = add_and_insert_bid(bare.exchange, ITEM_TYPE::LOG, flow_buyer, price, 1);
        bare.leave(bid);
        ++placed;
    }
    state.SetItemsProcessed(placed);
}
BENCHMARK(BM_OrderBookBarePlaceAndCancel)->Arg(100)->Arg(10000);

}  // namespace
