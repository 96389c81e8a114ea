// The start-up benchmark: what a restart costs against the world's age. For each number of game
// days it starts the real server once on a fresh database of the cluster named by
// KORBU_TEST_DATABASE_URL, stops it, writes a history of that many closed days straight into its
// tables (1,000 accounts, each day's record and prices, each account's closing wealth of every day
// with two item lines, and a number of fills; the clock and the open day on the day after), and
// starts it again: the time from the start to its ready line, the peak of its resident memory by
// then (VmHWM) and its resident memory once ready, with the database's size and what the economy
// restored as the server says it. Each world is started `--starts` times (default 3) and the
// median start is given, since a start of a second is easily lengthened by a busy machine.
//
//   startup_driver --server BINARY --source DIR [--days N,N,...] [--accounts N] [--starts N]
//
// A world younger than 180 days has 1,000 fills, an older one 10,000 for every 180 days. Exit code
// 0 when every world started.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/clock.h"
#include "support/server_database.h"
#include "support/server_process.h"
#include "support/stored_history.h"

namespace {

struct Options {
    std::string server;
    std::string source;
    std::vector<s64> days{30, 180, 1800};
    s64 accounts = 1000;
    s64 starts = 3;
};

std::optional<Options> parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--server") {
            options.server = value;
        } else if (name == "--source") {
            options.source = value;
        } else if (name == "--accounts") {
            options.accounts = std::stoll(value);
        } else if (name == "--starts") {
            options.starts = std::max<s64>(1, std::stoll(value));
        } else if (name == "--days") {
            options.days.clear();
            std::stringstream list(value);
            for (std::string count; std::getline(list, count, ',');) options.days.push_back(std::stoll(count));
        } else {
            return std::nullopt;
        }
    }
    if (argc % 2 == 0 || options.server.empty() || options.source.empty() || options.days.empty()) {
        return std::nullopt;
    }
    return options;
}

std::string line_with(const std::string& text, std::string_view part) {
    const std::size_t at = text.find(part);
    if (at == std::string::npos) return "";
    const std::size_t end = text.find('\n', at);
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

constexpr std::string_view start_steps[] = {"Database schema up to date", "account records from the database",
                                            "Economy restored", "next_transaction="};

struct StartCost {
    s64 fills = 0;
    f64 database_mb = 0;
    f64 ready_s = 0;
    // When each step's line came, from the start: the schema checked, the accounts read (after the
    // start-up caches), the economy restored, the id counters set.
    std::vector<f64> step_s;
    f64 peak_mib = 0;
    f64 resident_mib = 0;
    std::string restored;  // the economy's own line of what it restored
};

std::optional<StartCost> measure(const Options& options, s64 days) {
    ::setenv("SERVER_BINARY", options.server.c_str(), 1);
    ::setenv("SERVER_SOURCE_DIR", options.source.c_str(), 1);
    TestServer first;
    if (!start_test_server(first) || !wait_for_server_ready(first, 120) || stop_test_server(first, SIGTERM, 60) != 0) {
        std::fprintf(stderr, "the fresh world did not start and stop:\n%s\n", server_output(first).c_str());
        return std::nullopt;
    }
    StartCost cost;
    cost.fills = days < 180 ? 1000 : days * 500 / 9;  // 10,000 for 180 days
    write_stored_history(first.database_url, {options.accounts, days, cost.fills, 0});
    sql_run(first.database_url, "VACUUM ANALYZE");
    cost.database_mb =
        static_cast<f64>(sql_number(first.database_url, "SELECT pg_database_size(current_database())")) / 1e6;

    std::vector<StartCost> starts;
    for (s64 start = 0; start < options.starts; ++start) {
        TestServer again;
        const f64 started = monotonic_seconds();
        if (!start_test_server(again, {}, first.database_url)) {
            std::fprintf(stderr, "the old world did not start:\n%s\n", server_output(again).c_str());
            return std::nullopt;
        }
        StartCost measured = cost;
        for (std::string_view step : start_steps) {
            if (!wait_for_stdout(again.process, step, 600)) return std::nullopt;
            measured.step_s.push_back(monotonic_seconds() - started);
        }
        if (!wait_for_server_ready(again, 600)) return std::nullopt;
        measured.ready_s = monotonic_seconds() - started;
        measured.peak_mib = process_status_mib(again.process.pid, "VmHWM:");
        measured.resident_mib = process_status_mib(again.process.pid, "VmRSS:");
        measured.restored = line_with(again.process.out, "Economy restored");
        // A start moves the stored clock on by its few seconds alone, so each one meets the same world.
        if (stop_test_server(again, SIGTERM, 60) != 0) return std::nullopt;
        starts.push_back(measured);
    }
    std::ranges::sort(starts, {}, &StartCost::ready_s);
    cost = starts[starts.size() / 2];
    return cost;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = parse_options(argc, argv);
    if (!options) {
        std::fprintf(stderr,
                     "usage: startup_driver --server BINARY --source DIR [--days N,N,...] [--accounts N] "
                     "[--starts N]\n");
        return 1;
    }
    std::printf(
        "| game days | fills | database | start to ready (median of %lld) | schema, accounts, economy, ids at | peak "
        "memory | memory once started |\n|---|---|---|---|---|---|---|\n",
        static_cast<long long>(options->starts));
    std::fflush(stdout);
    int status = 0;
    std::vector<std::string> restored;
    for (const s64 days : options->days) {
        const std::optional<StartCost> cost = measure(*options, days);
        if (!cost) {
            std::printf("| %lld | the world did not start | | | | | |\n", static_cast<long long>(days));
            status = 1;
            continue;
        }
        std::string steps;
        for (const f64 at : cost->step_s) {
            char text[32];
            std::snprintf(text, sizeof text, "%s%.2f", steps.empty() ? "" : ", ", at);
            steps += text;
        }
        std::printf("| %lld | %lld | %.0f MB | %.2f s | %s s | %.1f MiB | %.1f MiB |\n", static_cast<long long>(days),
                    static_cast<long long>(cost->fills), cost->database_mb, cost->ready_s, steps.c_str(),
                    cost->peak_mib, cost->resident_mib);
        std::fflush(stdout);
        restored.push_back(std::to_string(days) + " days: " + cost->restored);
    }
    for (const std::string& line : restored) std::printf("%s\n", line.c_str());
    return status;
}
