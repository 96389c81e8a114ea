// What writing and reading one record of 25 members as JSON text costs: the rates to keep are
// 200,000 writes and 100,000 reads a second on one thread.
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

#include <boost/describe/enum.hpp>

#include "json/json_record.h"

namespace {

enum class BenchState : u8 { NONE = 0, DESTROYED = 1, RESERVED = 2 };
BOOST_DESCRIBE_ENUM(BenchState, NONE, DESTROYED, RESERVED)
constexpr bool flags_enum(Tag<BenchState>) {
    return true;
}

struct BenchPart {
    s32 kind = 3;
    s64 amount = 16;
};
constexpr auto describe(Tag<BenchPart>) {
    return record("BenchPart", member("kind", &BenchPart::kind), member("amount", &BenchPart::amount));
}

struct BenchBase {
    u64 id = 123456789;
    s32 revision = 4;
    BenchState state = BenchState::RESERVED;
};
constexpr auto describe(Tag<BenchBase>) {
    return record("BenchBase", member("id", &BenchBase::id), member("revision", &BenchBase::revision),
                  member("state", &BenchBase::state));
}

// 25 keys: three through the base, 22 of its own, some of them arrays of records.
struct BenchRecord : BenchBase {
    std::string name = "Workshop of the north";
    s64 owner = 77;
    s32 x = -120, y = 455, z = 2;
    f32 health = 87.5f, max_health = 100;
    f64 progress = 0.333333;
    bool active = true, visible = true;
    u16 level = 3;
    s64 created = 1700000000, updated = 1700000100;
    std::string note = "built by \"Mo\"";
    std::array<s32, 4> tools{1, 0, 2, 0};
    std::vector<BenchPart> inputs{BenchPart{}, BenchPart{5, 2}};
    std::vector<BenchPart> outputs{BenchPart{9, 1}};
    u8 priority = 2;
    s32 queue = 0, speed = 10, radius = 4;
    f32 rate = 1.25f;
};
constexpr auto describe(Tag<BenchRecord>) {
    return record("BenchRecord", base<BenchBase>("base"), member("name", &BenchRecord::name),
                  member("owner", &BenchRecord::owner), member("x", &BenchRecord::x), member("y", &BenchRecord::y),
                  member("z", &BenchRecord::z), member("health", &BenchRecord::health),
                  member("max_health", &BenchRecord::max_health), member("progress", &BenchRecord::progress),
                  member("active", &BenchRecord::active), member("visible", &BenchRecord::visible),
                  member("level", &BenchRecord::level), member("created", &BenchRecord::created),
                  member("updated", &BenchRecord::updated), member("note", &BenchRecord::note),
                  member("tools", &BenchRecord::tools), member("inputs", &BenchRecord::inputs),
                  member("outputs", &BenchRecord::outputs), member("priority", &BenchRecord::priority),
                  member("queue", &BenchRecord::queue), member("speed", &BenchRecord::speed),
                  member("radius", &BenchRecord::radius), member("rate", &BenchRecord::rate));
}

void BM_json_write_record(benchmark::State& state) {
    BenchRecord value;
    for (auto _ : state) {
        std::string text = json_write_string(value);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_json_write_record);

void BM_json_read_record(benchmark::State& state) {
    std::string text = json_write_string(BenchRecord{});
    for (auto _ : state) {
        JsonRead<BenchRecord> read = json_parse_string<BenchRecord>(text);
        if (!read.ok) state.SkipWithError("the written text did not read back");
        benchmark::DoNotOptimize(read.value.name.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_json_read_record);

}  // namespace
