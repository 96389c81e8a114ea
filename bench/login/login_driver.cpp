// The login benchmark: what one login costs against the number of tasks in the world. For each task
// count it starts the real server on a fresh database of the cluster named by
// KORBU_TEST_DATABASE_URL, has a builder stand wall sites (two tasks each, left waiting for logs)
// over the ready chunks around its home until the world holds that many tasks, logs a watcher in,
// and then measures a newcomer's login while both stay logged in and read: the bytes the newcomer
// is sent up to its LOGIN_REPLY, the time from its request to that reply over loopback, the bytes
// each player already in is sent meanwhile, and the server's resident memory before and at its
// peak during the login, sampled from /proc. Every client reads as fast as the server sends.
//
// The builder's share of sites, its area allowance and the chunks it may bring are raised by the
// limits file so that one player builds the whole world in seconds; nothing else is changed.
//
//   login_driver --server BINARY --source DIR [--tasks N,N,...]
//
// Exit code 0 when every world was built and every login answered; 1 otherwise.
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/packet/protocol.h"
#include "engine/platform/clock.h"
#include "game/world/tile_geometry.h"
#include "support/client_mirror.h"
#include "support/game_client.h"
#include "support/server_message.h"
#include "support/server_process.h"
#include "support/temp_directory.h"
#include "support/wall_sites.h"

namespace {

struct Options {
    std::string server;
    std::string source;
    std::vector<s64> tasks{10000, 50000, 100000};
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
        } else if (name == "--tasks") {
            options.tasks.clear();
            std::stringstream list(value);
            for (std::string count; std::getline(list, count, ',');) options.tasks.push_back(std::stoll(count));
        } else {
            return std::nullopt;
        }
    }
    if (argc % 2 == 0 || options.server.empty() || options.source.empty() || options.tasks.empty()) {
        return std::nullopt;
    }
    return options;
}

f64 resident_mib(pid_t pid) {
    return process_status_mib(pid, "VmRSS:");
}

// What the server printed is read and dropped, so that its pipes never fill.
void drain(TestServer& server) {
    wait_for_stdout(server.process, "\x01 never printed \x01", 0);
    server.process.out.clear();
    server.process.err.clear();
}

// A square of chunks around the home that holds room for the sites: about half of fresh ground is
// free for a wall.
s64 square_side_for(s64 tasks) {
    const f64 chunks = static_cast<f64>(tasks) / 2.0 / (0.4 * static_cast<f64>(chunk_tile_count));
    return std::max<s64>(3, static_cast<s64>(std::ceil(std::sqrt(chunks))) | 1);
}

struct LoginCost {
    s64 tasks = 0;
    s64 state_bytes = 0;  // of the tasks, as the builder's mirror holds them
    s64 to_newcomer = 0;
    f64 reply_s = 0;
    s64 to_each_other = 0;  // the most either player already in was sent
    f64 resident_before_mib = 0;
    f64 resident_peak_mib = 0;
    bool answered = false;
    bool newcomer_let_go = false;
    std::vector<f64> watcher_answer_ms;  // its timetable requests while the newcomer logs in
};

struct Counted {
    GameClient client{with_mirror};
    s64 bytes = 0;
    Counted() {
        client.watch_arrivals([this](const TestMessage& message) { bytes += static_cast<s64>(message.size()); });
    }
};

// Polls every client once, for as long as `done` does not hold; false on time-out or a server end.
bool poll_until(TestServer& server, std::vector<GameClient*> clients, const std::function<bool()>& done,
                const std::function<void()>& each_round = {}, f64 timeout_s = 600) {
    return wait_until([&] { return done() || server.process.exit_code.has_value(); },
                      [&] {
                          for (GameClient* client : clients) client->poll(0);
                          if (each_round) each_round();
                          drain(server);
                      },
                      timeout_s) &&
           !server.process.exit_code.has_value();
}

bool log_in(TestServer& server, GameClient& client, std::string_view name, std::vector<GameClient*> others) {
    if (!client.connect(server.port) || !client.connection().send(login_packet(name))) return false;
    others.push_back(&client);
    return poll_until(server, others,
                      [&] {
                          return !client.connection().connected() ||
                                 client.connection()
                                     .take(message_of_type(to_underlying(PACKET_TYPE::LOGIN_REPLY)))
                                     .has_value();
                      }) &&
           client.connection().connected();
}

s64 mirrored_state_bytes(const GameClient& client) {
    s64 bytes = 0;
    for (const auto& [key, object] : mirror_objects_of_type(client.mirror(), OBJECT_TYPE::TASK)) {
        bytes += static_cast<s64>(object.bytes.size());
    }
    return bytes;
}

void say_failed(std::string_view step, TestServer& server) {
    std::fprintf(stderr, "%.*s failed; the server %s\n", static_cast<int>(step.size()), step.data(),
                 server.process.exit_code ? "has ended" : "runs");
}

std::optional<LoginCost> measure(const Options& options, s64 wanted_tasks) {
    TempDirectory directory;
    const std::string limits_path = directory.path + "/limits.json";
    std::ofstream(limits_path) << "{\"build_sites_per_player\": " << wanted_tasks / 2 + 64
                               << ", \"area_tiles_per_s\": 1000000, \"area_tiles_per_burst\": 1000000"
                               << ", \"subscription_chunks_brought_per_s\": 1000"
                               << ", \"subscription_chunks_brought_per_burst\": 1000}";
    ::setenv("SERVER_BINARY", options.server.c_str(), 1);
    ::setenv("SERVER_SOURCE_DIR", options.source.c_str(), 1);
    TestServer server;
    if (!start_test_server(server, {"--limits", limits_path}) || !wait_for_server_ready(server, 120)) {
        std::fprintf(stderr, "the server did not start:\n%s\n", server_output(server).c_str());
        return std::nullopt;
    }
    Counted builder;
    builder.client.give_up_when([&] {
        drain(server);
        return server.process.exit_code.has_value();
    });
    const std::optional<world_tile> home =
        builder.client.connect(server.port) ? builder.client.login_and_onboard("builder", 120) : std::nullopt;
    if (!home) {
        say_failed("the builder's login", server);
        return std::nullopt;
    }
    const ChunkSet square = chunk_square(chunk_key_of_tile(*home), square_side_for(wanted_tasks));
    if (!builder.client.subscribe_and_wait(square, 300)) {
        say_failed("the builder's subscriptions", server);
        return std::nullopt;
    }
    LoginCost cost;
    cost.tasks = stand_wall_sites(builder.client, square, wanted_tasks);
    cost.state_bytes = mirrored_state_bytes(builder.client);

    Counted watcher;
    if (!log_in(server, watcher.client, "watcher", {&builder.client})) {
        say_failed(watcher.client.connection().connected() ? "the watcher's login" : "the watcher's login (let go)",
                   server);
        return std::nullopt;
    }
    builder.client.connection().clear_inbox();
    watcher.client.connection().clear_inbox();

    Counted newcomer;
    builder.bytes = 0;
    watcher.bytes = 0;
    cost.resident_before_mib = resident_mib(server.process.pid);
    cost.resident_peak_mib = cost.resident_before_mib;
    const f64 asked = monotonic_seconds();
    f64 sampled = asked;
    const auto sample = [&] {
        if (monotonic_seconds() - sampled < 0.01) return;
        sampled = monotonic_seconds();
        cost.resident_peak_mib = std::max(cost.resident_peak_mib, resident_mib(server.process.pid));
    };
    if (!newcomer.client.connect(server.port) || !newcomer.client.connection().send(login_packet("newcomer"))) {
        return std::nullopt;
    }
    const TestMessageMatch is_reply = message_of_type(to_underlying(PACKET_TYPE::LOGIN_REPLY));
    const TestMessageMatch timetable = event_of(RPC_SERVER_ID::PLAYER_TIMETABLE_SNAPSHOT);
    // The watcher keeps one query in flight meanwhile, as a player at work would ask.
    f64 watcher_asked = 0;
    const auto sample_and_ask = [&] {
        sample();
        if (watcher_asked == 0) {
            watcher.client.request(RPC_CLIENT_ID::GET_PLAYER_TIMETABLE);
            watcher_asked = monotonic_seconds();
        } else if (watcher.client.connection().take(timetable)) {
            cost.watcher_answer_ms.push_back((monotonic_seconds() - watcher_asked) * 1000.0);
            watcher_asked = 0;
        }
    };
    cost.answered = poll_until(
        server, {&newcomer.client, &builder.client, &watcher.client},
        [&] {
            cost.newcomer_let_go = !newcomer.client.connection().connected();
            return cost.newcomer_let_go || newcomer.client.connection().take(is_reply).has_value();
        },
        sample_and_ask);
    cost.answered = cost.answered && !cost.newcomer_let_go;
    cost.reply_s = monotonic_seconds() - asked;
    cost.to_newcomer = newcomer.bytes;
    // What the login sent the players already in has arrived once their next requests are answered.
    for (GameClient* other : {&builder.client, &watcher.client}) {
        other->connection().clear_inbox();
        other->request(RPC_CLIENT_ID::GET_PLAYER_TIMETABLE);
    }
    s64 answered = watcher_asked == 0 ? 0 : -1;  // the one still in flight comes first
    poll_until(
        server, {&newcomer.client, &builder.client, &watcher.client},
        [&] {
            for (GameClient* other : {&builder.client, &watcher.client}) {
                answered += other->connection().take(timetable).has_value() ? 1 : 0;
            }
            return answered == 2;
        },
        sample);
    cost.to_each_other = std::max(builder.bytes, watcher.bytes);
    stop_test_server(server, SIGTERM, 60);
    return cost;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = parse_options(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: login_driver --server BINARY --source DIR [--tasks N,N,...]\n");
        return 1;
    }
    std::printf(
        "| tasks | their bytes | bytes to the newcomer | LOGIN_REPLY after | bytes to each player already in | "
        "server memory before / peak | a watcher's answers meanwhile |\n|---|---|---|---|---|---|---|\n");
    std::fflush(stdout);
    int status = 0;
    for (const s64 tasks : options->tasks) {
        const std::optional<LoginCost> cost = measure(*options, tasks);
        if (!cost) {
            std::printf("| %lld | the world could not be built | | | | | |\n", static_cast<long long>(tasks));
            status = 1;
            continue;
        }
        if (!cost->answered) {
            std::printf("| %lld | %.2f MB | %.2f MB, %s | | %.3f MB | %.1f / %.1f MiB | |\n",
                        static_cast<long long>(cost->tasks), static_cast<f64>(cost->state_bytes) / 1e6,
                        static_cast<f64>(cost->to_newcomer) / 1e6, cost->newcomer_let_go ? "then let go" : "no reply",
                        static_cast<f64>(cost->to_each_other) / 1e6, cost->resident_before_mib,
                        cost->resident_peak_mib);
            status = 1;
            continue;
        }
        std::vector<f64> answers = cost->watcher_answer_ms;
        std::ranges::sort(answers);
        const f64 median = answers.empty() ? 0 : answers[answers.size() / 2];
        const f64 most = answers.empty() ? 0 : answers.back();
        std::printf(
            "| %lld | %.2f MB | %.2f MB | %.2f s | %.3f MB | %.1f / %.1f MiB | %zu, median %.1f ms, max %.1f ms |\n",
            static_cast<long long>(cost->tasks), static_cast<f64>(cost->state_bytes) / 1e6,
            static_cast<f64>(cost->to_newcomer) / 1e6, cost->reply_s, static_cast<f64>(cost->to_each_other) / 1e6,
            cost->resident_before_mib, cost->resident_peak_mib, answers.size(), median, most);
        std::fflush(stdout);
    }
    return status;
}
