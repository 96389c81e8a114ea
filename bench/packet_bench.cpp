// Writing entity records into a packet, as a replication batch does: the rate of cow-shaped records
// per second, with the packet's buffer reused so that only the records' own cost is measured.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/packet/serializer.h"
#include "engine/vector_math.h"
#include "game/object/ids.h"
#include "game/object/object.h"

namespace {

// The shape of an animal record: the object tag, the entity base with its kind, then the kind's own
// members, with members that stay on the server in between.
struct BenchEntity : Object {
    ENTITY_TYPE entity_type = ENTITY_TYPE::COW;
    entity_id id{};
    player_id owner_id{};
    world_pos p{};
    vec2 v{};
    vec2 a{};
    s32 health = 0;
    u8 lifecycle_state = 1;
    std::vector<u64> item_slots;
    u64 revision = 1;
    BenchEntity() { object_type = OBJECT_TYPE::ENTITY; }
};
constexpr auto describe(Tag<BenchEntity>) {
    return record("BenchEntity", base<Object>("object"), member("entity_type", &BenchEntity::entity_type),
                  member("id", &BenchEntity::id), member("owner_id", &BenchEntity::owner_id),
                  member("p", &BenchEntity::p), member("v", &BenchEntity::v), member("a", &BenchEntity::a),
                  member("health", &BenchEntity::health), member("lifecycle_state", &BenchEntity::lifecycle_state),
                  member("item_slots", &BenchEntity::item_slots, NoNetworking),
                  member("revision", &BenchEntity::revision, NoNetworking));
}

struct BenchCow : BenchEntity {
    world_pos target_p{};
    u8 state = 1;
    f32 eatingspeed = 1.0f;
    f32 eatingtimer = 5.0f;
    std::vector<world_tile> path;
    f32 wander_think_timer = -1.0f;
};
constexpr auto describe(Tag<BenchCow>) {
    return record("BenchCow", base<BenchEntity>("entity"), member("target_p", &BenchCow::target_p),
                  member("state", &BenchCow::state), member("eatingspeed", &BenchCow::eatingspeed),
                  member("eatingtimer", &BenchCow::eatingtimer), member("path", &BenchCow::path, NoNetworking),
                  member("wander_think_timer", &BenchCow::wander_think_timer, NoNetworking));
}

constexpr int cows_per_batch = 1024;

void BM_WriteCowRecords(benchmark::State& state) {
    std::vector<BenchCow> cows(cows_per_batch);
    for (int i = 0; i < cows_per_batch; ++i) {
        cows[static_cast<std::size_t>(i)].id = entity_id{static_cast<u64>(i + 1)};
        cows[static_cast<std::size_t>(i)].p = {static_cast<f32>(i), 2.0f};
    }
    Packet packet;
    for (auto _ : state) {
        packet_clear(packet);
        for (const BenchCow& cow : cows) {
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
