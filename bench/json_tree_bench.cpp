// What the generic JSON tree costs: reading and writing a document of a few hundred values, and
// the number text of one float each way.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/number_text.h"
#include "json/json_reader.h"
#include "json/json_writer.h"

namespace {

std::string sample_document() {
    std::string text = "{\"rows\": [";
    for (int i = 0; i < 100; ++i) {
        if (i > 0) text += ',';
        text += "{\"id\": " + std::to_string(i) + ", \"name\": \"worker \\\"" + std::to_string(i) +
                "\\\"\", \"position\": [12.5, -3.25, 0.007813], \"alive\": true, \"notes\": null}";
    }
    text += "], \"version\": 3}";
    return text;
}

void BM_JsonTreeRead(benchmark::State& state) {
    std::string text = sample_document();
    for (auto _ : state) {
        JsonValueRead read = json_parse_string(text);
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonTreeRead);

void BM_JsonTreeWrite(benchmark::State& state) {
    JsonValueRead read = json_parse_string(sample_document());
    std::string out;
    for (auto _ : state) {
        out.clear();
        json_write_json_value(out, read.value, "\t", 0, 1);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_JsonTreeWrite);

void BM_NumberTextWrite(benchmark::State& state) {
    std::string out;
    f64 value = 12345.678901;
    for (auto _ : state) {
        out.clear();
        append_number_text(out, value);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_NumberTextWrite);

void BM_NumberTextRead(benchmark::State& state) {
    for (auto _ : state) {
        NumberRead read = read_number_text("12345.678901e-3");
        benchmark::DoNotOptimize(read);
    }
}
BENCHMARK(BM_NumberTextRead);

}  // namespace
