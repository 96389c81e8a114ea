// The load run: starts the real server on a fresh database of the cluster named by
// KORBU_TEST_DATABASE_URL, sets up the clients (each on its own thread: login, onboarding, a square
// of watched chunks, its share of elf workers), then measures for the given time and prints one
// table of what it measured against the targets:
//   - frame work beside the receive wait and simulated against real time, from the server's
//     "frame work:" lines;
//   - answer times of the queries as the clients saw them;
//   - how far the database is behind: from a camera save sent to its row being readable;
//   - error and warning lines the server wrote;
//   - the server's resident memory, sampled each second from /proc, beside the item stacks in the
//     world that the server's group statistics count.
//
//   load_driver --server BINARY --source DIR [--seconds N] [--clients N] [--elves N] [--rate N]
//               [--server-log FILE] [--limits FILE]
//
// Exit code 0 when the run completed and the server stopped with 0, whatever the figures; 1
// otherwise.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/log.h"
#include "load/load_client.h"
#include "support/server_process.h"
#include "targets/server/database/db_accounts.h"
#include "targets/server/database/db_connection.h"

namespace {

struct Options {
    std::string server;
    std::string source;
    f64 seconds = 45;
    s64 clients = 32;
    s64 elves = 1000;
    f64 rate = 20;
    std::string server_log;  // every line the server printed goes there when set
    std::string limits;      // the server's limits file, when set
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
        } else if (name == "--seconds") {
            options.seconds = std::stod(value);
        } else if (name == "--clients") {
            options.clients = std::stoll(value);
        } else if (name == "--elves") {
            options.elves = std::stoll(value);
        } else if (name == "--rate") {
            options.rate = std::stod(value);
        } else if (name == "--server-log") {
            options.server_log = value;
        } else if (name == "--limits") {
            options.limits = value;
        } else {
            return std::nullopt;
        }
    }
    if (argc % 2 == 0 || options.server.empty() || options.source.empty() || options.clients < 1) return std::nullopt;
    return options;
}

f64 percentile(std::vector<f64> values, f64 q) {
    if (values.empty()) return 0;
    std::ranges::sort(values);
    const auto rank = static_cast<std::size_t>(std::max(1.0, std::ceil(q * static_cast<f64>(values.size()))));
    return values[std::min(values.size(), rank) - 1];
}

f64 seconds_since(LoadClock::time_point start) {
    return std::chrono::duration<f64>(LoadClock::now() - start).count();
}

// The number after "key=" in a line, or 0.
f64 field(std::string_view line, std::string_view key) {
    const std::string pattern = std::string(key) + "=";
    const std::size_t at = line.find(pattern);
    if (at == std::string_view::npos) return 0;
    const char* first = line.data() + at + pattern.size();
    f64 value = 0;
    std::from_chars(first, line.data() + line.size(), value);
    return value;
}

f64 resident_mib(pid_t pid) {
    return process_status_mib(pid, "VmRSS:");
}

struct FrameWindows {
    s64 frames = 0;
    s64 over_16ms = 0;
    f64 worst_p99_ms = 0;
    f64 worst_max_ms = 0;
    f64 real_s = 0;
    f64 simulated_s = 0;
    s64 windows = 0;
};

// What the server printed: complete lines are read and dropped, so the run keeps no log of its own.
struct ServerLines {
    s64 errors = 0;
    s64 warnings = 0;
    std::vector<std::string> first_errors;
    FrameWindows frames;
    bool measuring = false;
    bool skip_next_window = true;  // the first window began before the measured time
    std::ofstream copy;

    void take(std::string& text) {
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            line(std::string_view(text).substr(start, end - start));
        }
        text.erase(0, start);
    }

    void line(std::string_view text) {
        if (copy.is_open()) copy << text << '\n';
        if (!measuring) return;
        if (text.starts_with("[Error]")) {
            errors += 1;
            if (first_errors.size() < 10) first_errors.emplace_back(text);
        }
        if (text.starts_with("[Warning]")) warnings += 1;
        if (text.ends_with(" disconnected.")) {
            std::printf("%.*s\n", static_cast<int>(text.size()), text.data());
            std::fflush(stdout);
        }
        if (text.find("frame work: ") == std::string_view::npos) return;
        if (skip_next_window) {
            skip_next_window = false;
            return;
        }
        // Printed as they come, so a long run shows when the frames changed.
        std::printf("%.*s\n", static_cast<int>(text.size()), text.data());
        std::fflush(stdout);
        frames.windows += 1;
        frames.frames += static_cast<s64>(field(text, "frames"));
        frames.over_16ms += static_cast<s64>(field(text, "over_16ms"));
        frames.worst_p99_ms = std::max(frames.worst_p99_ms, field(text, "p99_ms"));
        frames.worst_max_ms = std::max(frames.worst_max_ms, field(text, "max_ms"));
        frames.real_s += field(text, "real_s");
        frames.simulated_s += field(text, "simulated_s");
    }
};

// Reads whatever the server wrote, waiting at most a few milliseconds.
void drain_server(TestServer& server, ServerLines& lines) {
    wait_for_stdout(server.process, "\x01 never printed \x01", 0.003);
    lines.take(server.process.out);
    lines.take(server.process.err);
}

// Pops every camera stamp of the client that its stored row has reached; the delays go to `lags`.
void note_stored_stamps(LoadClientShared& shared, f64 stored_ms, f64 now_ms, bool measuring, std::vector<f64>& lags) {
    std::lock_guard lock(shared.mutex);
    while (!shared.camera_stamps_ms.empty() && shared.camera_stamps_ms.front() <= stored_ms) {
        if (measuring) lags.push_back(now_ms - shared.camera_stamps_ms.front());
        shared.camera_stamps_ms.pop_front();
    }
}

struct Row {
    std::string what;
    std::string measured;
    std::string target;
    bool met = true;
};

std::string fixed(f64 value, int decimals = 1) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

void print_table(const std::vector<Row>& rows) {
    std::printf("| measure | measured | target | met |\n|---|---|---|---|\n");
    for (const Row& row : rows) {
        std::printf("| %s | %s | %s | %s |\n", row.what.c_str(), row.measured.c_str(), row.target.c_str(),
                    row.met ? "yes" : "**no**");
    }
    std::fflush(stdout);
}

int run(const Options& options) {
    ::setenv("SERVER_BINARY", options.server.c_str(), 1);
    ::setenv("SERVER_SOURCE_DIR", options.source.c_str(), 1);
    TestServer server;
    ServerLines lines;
    if (!options.server_log.empty()) lines.copy.open(options.server_log);
    std::vector<std::string> arguments;
    if (!options.limits.empty()) arguments = {"--limits", options.limits};
    if (!start_test_server(server, arguments) || !wait_for_server_ready(server, 120)) {
        std::fprintf(stderr, "the server did not start:\n%s\n", server_output(server).c_str());
        return 1;
    }
    lines.take(server.process.out);
    lines.take(server.process.err);
    std::printf("server pid %d on port %u, game root %s\n", static_cast<int>(server.process.pid), server.port,
                server.root.path.c_str());
    std::fflush(stdout);

    const LoadClock::time_point epoch = LoadClock::now();
    std::vector<std::unique_ptr<LoadClient>> clients;
    std::map<std::string, LoadClient*, std::less<>> by_name;
    const s64 spawned = std::max<s64>(0, options.elves - options.clients);
    for (s64 i = 0; i < options.clients; ++i) {
        auto client = std::make_unique<LoadClient>();
        client->name = "load" + std::to_string(i);
        client->address = "127.0.0." + std::to_string(2 + i % 250);
        client->plan = {server.port, 5, spawned / options.clients + (i < spawned % options.clients ? 1 : 0),
                        options.rate, epoch};
        by_name[client->name] = client.get();
        clients.push_back(std::move(client));
    }
    std::vector<std::thread> threads;
    threads.reserve(clients.size());
    std::atomic<s64> clients_done{0};
    for (auto& client : clients) {
        threads.emplace_back([&clients_done, &client = *client] {
            run_load_client(client);
            clients_done += 1;
        });
    }
    // The server goes on printing while the clients say goodbye; its output is read meanwhile.
    auto stop_all = [&] {
        for (auto& client : clients) client->shared.stop.store(true);
        while (clients_done.load() < static_cast<s64>(threads.size())) drain_server(server, lines);
        for (std::thread& thread : threads) thread.join();
        threads.clear();
    };

    // Set-up: every client ready, or one failed.
    bool set_up = false;
    while (!server.process.exit_code && seconds_since(epoch) < 600) {
        drain_server(server, lines);
        if (std::ranges::any_of(clients, [](auto& c) { return c->shared.failed.load(); })) break;
        set_up = std::ranges::all_of(clients, [](auto& c) { return c->shared.ready.load(); });
        if (set_up) break;
    }
    const f64 setup_s = seconds_since(epoch);
    if (!set_up) {
        stop_all();
        for (auto& client : clients) {
            if (client->shared.failed.load()) std::fprintf(stderr, "%s\n", client->shared.failure.c_str());
        }
        std::fprintf(stderr, "set-up did not finish after %.0f s\n", setup_s);
        stop_test_server(server, SIGTERM, 60);
        return 1;
    }
    std::printf("set-up of %lld clients took %.1f s\n", static_cast<long long>(options.clients), setup_s);
    std::fflush(stdout);

    // Saves sent during set-up were not watched: only those of the measured time are timed.
    for (auto& client : clients) {
        std::lock_guard lock(client->shared.mutex);
        client->shared.camera_stamps_ms.clear();
    }
    const LoadClock::time_point measured_start = LoadClock::now();
    for (auto& client : clients) client->measuring.store(true);
    lines.measuring = true;
    // The database and /proc are read on a thread of their own: this one only reads what the
    // server prints, so the pipe never fills. A full pipe would stall the server's log worker,
    // whose ring then drops lines, errors among them.
    std::vector<f64> database_lags_ms;
    struct MemorySample {
        f64 seconds = 0;  // into the measured time
        f64 mib = 0;
        s64 world_stacks = 0;  // as the first client last heard
    };
    std::vector<MemorySample> memory;
    std::atomic<bool> measured_over{false};
    std::thread watcher([&] {
        Db_Connection database;
        const bool database_open = db_connect(database, server.database_url).ok;
        LoadClock::time_point next_memory = measured_start;
        while (!measured_over.load()) {
            if (LoadClock::now() >= next_memory) {
                memory.push_back({seconds_since(measured_start), resident_mib(server.process.pid),
                                  clients.front()->shared.world_stacks.load(std::memory_order_relaxed)});
                next_memory += std::chrono::seconds(1);
            }
            if (database_open) {
                const Db_Accounts accounts = db_read_accounts(database);
                const f64 now_ms = seconds_since(epoch) * 1000.0;
                for (const Account& account : accounts.accounts) {
                    const auto found = by_name.find(account.username);
                    if (found == by_name.end() || account.camera_y != load_camera_marker_y) continue;
                    note_stored_stamps(found->second->shared, account.camera_x, now_ms, true, database_lags_ms);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (database_open) db_disconnect(database);
    });
    while (!server.process.exit_code && seconds_since(measured_start) < options.seconds) drain_server(server, lines);
    measured_over.store(true);
    watcher.join();
    const f64 measured_s = seconds_since(measured_start);
    for (auto& client : clients) client->measuring.store(false);
    // Stamps still unstored at the end count as behind by their age.
    const f64 end_ms = seconds_since(epoch) * 1000.0;
    for (auto& client : clients) {
        std::lock_guard lock(client->shared.mutex);
        for (f64 stamp : client->shared.camera_stamps_ms) {
            if (end_ms - stamp > 1000.0) database_lags_ms.push_back(end_ms - stamp);
        }
    }
    stop_all();
    drain_server(server, lines);
    lines.measuring = false;
    const std::optional<int> exit_code = stop_test_server(server, SIGINT, 120);
    lines.measuring = true;
    lines.take(server.process.out);
    lines.take(server.process.err);

    std::vector<f64> query_ms;
    s64 unanswered = 0, sent = 0, received = 0, elves = 0, walls = 0, error_messages = 0, still_connected = 0;
    for (auto& client : clients) {
        query_ms.insert(query_ms.end(), client->result.query_ms.begin(), client->result.query_ms.end());
        unanswered += client->result.queries_unanswered;
        sent += client->result.requests_sent;
        received += client->result.messages_received;
        elves += client->result.elves_seen;
        walls = std::max(walls, client->result.walls_seen);
        error_messages += client->result.error_messages;
        still_connected += client->result.connected_at_end ? 1 : 0;
    }
    const FrameWindows& frames = lines.frames;
    const f64 over_share =
        frames.frames > 0 ? 100.0 * static_cast<f64>(frames.over_16ms) / static_cast<f64>(frames.frames) : 100;
    const f64 sim_ratio = frames.real_s > 0 ? frames.simulated_s / frames.real_s : 0;
    f64 peak = 0;
    for (const MemorySample& sample : memory) peak = std::max(peak, sample.mib);
    // Levelling off: the growth rate over the second half of the measured time, beside the growth
    // of the world's item stacks over the same time, which the memory follows however it is kept.
    f64 growth_per_min = 0;
    MemorySample middle;
    MemorySample last;
    if (memory.size() >= 4) {
        middle = memory[memory.size() / 2];
        last = memory.back();
        growth_per_min = (last.mib - middle.mib) / std::max(1.0, last.seconds - middle.seconds) * 60.0;
    }
    const s64 stacks_added = last.world_stacks - middle.world_stacks;
    const f64 query_p99 = percentile(query_ms, 0.99);
    const f64 lag_p99 = percentile(database_lags_ms, 0.99);
    const f64 lag_max = database_lags_ms.empty() ? 0 : *std::ranges::max_element(database_lags_ms);

    std::printf(
        "\nmeasured %.0f s after set-up: %lld clients, %lld own elf workers seen, %lld requests sent "
        "(%.1f a second per client), %.0f messages a second received per client, %lld walls in one client's "
        "view, %lld frame windows\n",
        measured_s, static_cast<long long>(options.clients), static_cast<long long>(elves),
        static_cast<long long>(sent), static_cast<f64>(sent) / measured_s / static_cast<f64>(options.clients),
        static_cast<f64>(received) / measured_s / static_cast<f64>(options.clients), static_cast<long long>(walls),
        static_cast<long long>(frames.windows));
    std::printf(
        "item stacks in the world over the second half: %lld to %lld (%.0f a minute), %.2f KiB of memory "
        "grown for each one added\n\n",
        static_cast<long long>(middle.world_stacks), static_cast<long long>(last.world_stacks),
        static_cast<f64>(stacks_added) / std::max(1.0, last.seconds - middle.seconds) * 60.0,
        stacks_added > 0 ? (last.mib - middle.mib) * 1024.0 / static_cast<f64>(stacks_added) : 0.0);
    std::vector<Row> rows{
        {"simulated / real time", fixed(sim_ratio, 3), "1.000", sim_ratio >= 0.995},
        {"frames over 16 ms of work",
         frames.frames > 0 ? fixed(over_share, 2) + " % of " + std::to_string(frames.frames)
                           : std::string("no whole 10 s window: measure 20 s or more"),
         "at most 1 %", frames.frames > 0 && over_share <= 1.0},
        {"frame work p99 (worst 10 s window) / max",
         fixed(frames.worst_p99_ms, 2) + " / " + fixed(frames.worst_max_ms, 1) + " ms", "p99 at most 16 ms",
         frames.worst_p99_ms <= 16.0},
        {"query answer p99 / p50",
         fixed(query_p99, 1) + " / " + fixed(percentile(query_ms, 0.5), 1) + " ms (" + std::to_string(query_ms.size()) +
             " answers)",
         "p99 at most 25 ms", query_p99 <= 25.0 && !query_ms.empty()},
        {"queries unanswered at the end", std::to_string(unanswered), "in flight only",
         unanswered <= 4 * options.clients},
        {"database behind p99 / max",
         fixed(lag_p99, 0) + " / " + fixed(lag_max, 0) + " ms (" + std::to_string(database_lags_ms.size()) + " saves)",
         "under 1000 ms", lag_max < 1000.0 && !database_lags_ms.empty()},
        {"error lines / warning lines", std::to_string(lines.errors) + " / " + std::to_string(lines.warnings),
         "no error", lines.errors == 0},
        {"clients connected at the end", std::to_string(still_connected), std::to_string(options.clients),
         still_connected == options.clients},
        {"ERROR messages to clients", std::to_string(error_messages), "none", error_messages == 0},
        {"resident memory start / peak / end",
         fixed(memory.empty() ? 0 : memory.front().mib, 0) + " / " + fixed(peak, 0) + " / " +
             fixed(memory.empty() ? 0 : memory.back().mib, 0) + " MiB",
         "under 512 MiB", peak < 512.0},
        {"memory growth over the second half", fixed(growth_per_min, 1) + " MiB/min", "levels off",
         growth_per_min < 2.0},
        {"server exit code", exit_code ? std::to_string(*exit_code) : "none", "0", exit_code == 0},
    };
    print_table(rows);
    for (const std::string& error : lines.first_errors) std::printf("error: %s\n", error.c_str());
    return exit_code == 0 ? 0 : 1;
}

// The driver's own reads of the accounts would warn at every poll about the world's account, which
// has no timetable; of its own log lines only the errors are shown.
void show_only_errors(std::string_view line, u32, bool to_stderr) {
    if (to_stderr) log_write_console(line, true);
}
void flush_nothing() {}

}  // namespace

int main(int argc, char** argv) {
    log_set_sinks(show_only_errors, nullptr, flush_nothing);
    const std::optional<Options> options = parse_options(argc, argv);
    if (!options) {
        std::fprintf(stderr,
                     "usage: load_driver --server BINARY --source DIR [--seconds N] [--clients N] [--elves N] "
                     "[--rate N] [--server-log FILE] [--limits FILE]\n");
        return 2;
    }
    return run(*options);
}
