// What a message to one chunk's subscribers costs when the server holds few or very many chunk
// subscriptions: the send walks only that chunk's subscribers, so the total should not show. Also
// what a subscribe and unsubscribe pair costs among many.
#include <benchmark/benchmark.h>

#include "engine/packet/packet.h"
#include "targets/server/adapters/network/chunk_subscriptions.h"

namespace {

constexpr s64 subscribers_per_chunk = 4;

// `total` pairs: chunks in a row, each watched by the same few players.
void fill_subscriptions(s64 total) {
    reset_chunk_subscriptions();
    for (s64 i = 0; i < total; ++i) {
        add_chunk_subscription(player_id{static_cast<u64>(i % subscribers_per_chunk) + 1},
                               chunk_key{i / subscribers_per_chunk, 0});
    }
}

// The players are not logged in, so each is looked up and skipped: the cost is the walk itself.
void BM_SendToOneChunkAmongSubscriptions(benchmark::State& state) {
    fill_subscriptions(state.range(0));
    Packet packet;
    packet_write(packet, u8{1});
    for (auto _ : state) {
        benchmark::DoNotOptimize(packet_send_to_chunk_subscribers(packet, chunk_key{3, 0}));
    }
    reset_chunk_subscriptions();
}
BENCHMARK(BM_SendToOneChunkAmongSubscriptions)->Arg(1'000)->Arg(64'000)->Arg(256'000);

void BM_SubscribeAndUnsubscribeAmongSubscriptions(benchmark::State& state) {
    fill_subscriptions(state.range(0));
    for (auto _ : state) {
        add_chunk_subscription(player_id{99}, chunk_key{5, 1});
        remove_chunk_subscription(player_id{99}, chunk_key{5, 1});
    }
    reset_chunk_subscriptions();
}
BENCHMARK(BM_SubscribeAndUnsubscribeAmongSubscriptions)->Arg(1'000)->Arg(256'000);

}  // namespace
