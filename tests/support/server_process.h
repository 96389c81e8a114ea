// Runs the real server binary as a child process for the system tests: its standard output and
// error are collected, it can be signalled, and the tests wait for what it prints or for its end.
// Every wait is for a condition, bounded by a time-out so a broken server fails the test instead
// of hanging it. One test thread drives one process.
//
// `TestServer` is a whole server of its own: a game root in a fresh directory (the binary copied to
// bin/, the shipped data files to data/), a free UDP port and a fresh database of the test cluster.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "support/temp_directory.h"

struct ServerProcess {
    pid_t pid = -1;
    int stdout_fd = -1;
    int stderr_fd = -1;
    std::string out;
    std::string err;
    std::optional<int> exit_code;  // set once it has ended; 128 + n when signal n killed it

    ServerProcess() = default;
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    // Kills a process the test left running, so none outlives its test.
    ~ServerProcess();
};

// The binary named by SERVER_BINARY (set by the build for every test). Empty when unset.
std::string server_binary_path();

// Starts the binary with `arguments`. Its environment is the test's without any KORBU_ variable,
// plus `environment`. False when it could not be started.
bool start_server_process(ServerProcess& process, const std::string& binary, const std::vector<std::string>& arguments,
                          const std::map<std::string, std::string>& environment = {});

// Reads output until standard output holds `text` or the process has ended; true when it holds it.
bool wait_for_stdout(ServerProcess& process, std::string_view text, double timeout_s = 20);
// Reads output until the process ends; its exit code, or absent on time-out.
std::optional<int> wait_for_exit(ServerProcess& process, double timeout_s = 20);
// Waits until the process has installed a handler for `signal_number` (seen in /proc).
bool wait_for_signal_handler(ServerProcess& process, int signal_number, double timeout_s = 20);
// A memory figure of a running process's /proc status ("VmRSS:" now, "VmHWM:" its peak), in MiB;
// 0 once it has ended.
double process_status_mib(pid_t pid, std::string_view field);

// The line the server logs once start-up has completed.
inline constexpr std::string_view server_ready_line =
    "[Info] [Database] Database async persistence ready: one main-thread nonblocking pipeline connection.\n";

// A UDP port that nothing used when asked, below the range the system gives to hosts bound to port 0,
// and never the same twice in one process.
unsigned short free_udp_port();

struct TestServer {
    TempDirectory root;
    std::string binary;        // root/bin/server
    std::string database_url;  // a fresh database, or the one given
    unsigned short port = 0;
    ServerProcess process;
};

// Prepares the root, the port and (unless `database_url` is given) a fresh database, then starts the
// binary with --port and --database-url and `extra_arguments`. False when it could not be started.
bool start_test_server(TestServer& server, const std::vector<std::string>& extra_arguments = {},
                       std::optional<std::string> database_url = std::nullopt);
// As start_test_server, with the server limits read from a file of `limits_json` in the game root.
bool start_test_server_with_limits(TestServer& server, std::string_view limits_json,
                                   std::vector<std::string> extra_arguments = {});
// Waits for the ready line; false when the server ended or did not get there in time.
bool wait_for_server_ready(TestServer& server, double timeout_s = 30);
// Sends the signal and waits for the end; the exit code, or absent on time-out.
std::optional<int> stop_test_server(TestServer& server, int signal_number, double timeout_s = 30);
// Everything it wrote, standard output first.
std::string server_output(const TestServer& server);

// How often `part` stands in `text`.
long long occurrences(const std::string& text, const std::string& part);
// Reads the server's output until `part` stands in its standard output `count` times; false when the
// server ended or the time ran out first.
bool wait_for_occurrences(TestServer& server, const std::string& part, long long count, double timeout_s = 30);
