// What a log call costs the thread that logs: a line the filters drop, and a line queued for the
// log worker while the log file is open.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/game_paths.h"
#include "engine/log.h"
#include "engine/log_file.h"

namespace {

void BM_log_filtered_out(benchmark::State& state) {
    context_set_log_level(Log_Level::NORMAL);
    s64 value = 0;
    for (auto _ : state) {
        log_info(Log_Flags::VERBOSE_ONLY, "Frame % took % ms.", value++, 3.25);
    }
}
BENCHMARK(BM_log_filtered_out);

// Lines are queued in runs of half the ring, and the ring is emptied between runs outside the
// timing, so every timed call is queued and none is dropped.
void BM_log_queued(benchmark::State& state) {
    std::string root = (std::filesystem::temp_directory_path() / "server_log_bench_XXXXXX").string();
    if (!::mkdtemp(root.data())) {
        state.SkipWithError("no temporary directory");
        return;
    }
    set_game_root(root);
    if (!log_file_open("bench")) {
        state.SkipWithError("log file did not open");
        return;
    }
    constexpr s64 run_length = log_ring_capacity / 2;
    s64 value = 0;
    s64 in_run = 0;
    for (auto _ : state) {
        log_info(Log_Flags::TO_FILE_ONLY, "Chunk % of group % generated in % s.", value++, 3, 0.0125);
        if (++in_run == run_length) {
            state.PauseTiming();
            log_flush_queued_for_exit();
            in_run = 0;
            state.ResumeTiming();
        }
    }
    log_file_close(false);
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_log_queued);

}  // namespace
