// Writing entity records into a packet, as a replication batch does: the rate of cow records per
// second, with the packet's buffer reused so that only the records' own cost is measured.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/packet/serializer.h"
#include "game/entity/cow.h"

namespace {

constexpr int cows_per_batch = 1024;

void BM_WriteCowRecords(benchmark::State& state) {
    std::vector<Cow> cows(cows_per_batch);
    for (int i = 0; i < cows_per_batch; ++i) {
        Cow& cow = cows[static_cast<std::size_t>(i)];
        cow.id = entity_id{static_cast<u64>(i + 1)};
        cow.p = {static_cast<f32>(i), 2.0f};
        cow.path.resize(4);
    }
    Packet packet;
    for (auto _ : state) {
        packet_clear(packet);
        for (const Cow& cow : cows) {
            packet_write(packet, ENTITY_TYPE::COW);
            packet_write(packet, cow);
        }
        benchmark::DoNotOptimize(packet.data.get());
    }
    state.SetItemsProcessed(state.iterations() * cows_per_batch);
    state.counters["bytes_per_cow"] = static_cast<double>(packet.count) / cows_per_batch;
}
BENCHMARK(BM_WriteCowRecords);

}  // namespace
