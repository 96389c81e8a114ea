#include "support/server_process.h"

#include "support/test_database.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point deadline_after(double timeout_s) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout_s));
}

int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Appends what is readable now; closes a descriptor at its end.
void drain(int& fd, std::string& into) {
    char buffer[4096];
    while (fd >= 0) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            into.append(buffer, static_cast<std::size_t>(got));
        } else if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
            return;
        } else {
            close_fd(fd);
        }
    }
}

// Waits at most `ms` for output, reads it, and notes the exit once both streams have ended.
void pump(ServerProcess& process, int ms) {
    pollfd fds[2] = {{process.stdout_fd, POLLIN, 0}, {process.stderr_fd, POLLIN, 0}};
    if (process.stdout_fd >= 0 || process.stderr_fd >= 0) ::poll(fds, 2, ms);
    drain(process.stdout_fd, process.out);
    drain(process.stderr_fd, process.err);
    if (process.stdout_fd < 0 && process.stderr_fd < 0 && !process.exit_code && process.pid > 0) {
        int status = 0;
        if (::waitpid(process.pid, &status, 0) == process.pid) {
            process.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
    }
}

std::vector<std::string> child_environment(const std::map<std::string, std::string>& extra) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        if (std::string_view(*entry).rfind("KORBU_", 0) != 0) entries.emplace_back(*entry);
    }
    for (const auto& [name, value] : extra) entries.push_back(name + "=" + value);
    return entries;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

}  // namespace

ServerProcess::~ServerProcess() {
    if (pid > 0 && !exit_code) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    close_fd(stdout_fd);
    close_fd(stderr_fd);
}

std::string server_binary_path() {
    const char* path = std::getenv("SERVER_BINARY");
    return path ? path : "";
}

bool start_server_process(ServerProcess& process, const std::string& binary, const std::vector<std::string>& arguments,
                          const std::map<std::string, std::string>& environment) {
    int out_pipe[2];
    int err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) return false;
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);

    std::vector<std::string> argv_texts{binary};
    argv_texts.insert(argv_texts.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env_texts = child_environment(environment);
    std::vector<char*> argv = pointers(argv_texts);
    std::vector<char*> envp = pointers(env_texts);
    int spawned = ::posix_spawn(&process.pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    process.stdout_fd = out_pipe[0];
    process.stderr_fd = err_pipe[0];
    ::fcntl(process.stdout_fd, F_SETFL, O_NONBLOCK);
    ::fcntl(process.stderr_fd, F_SETFL, O_NONBLOCK);
    if (spawned != 0) {
        process.pid = -1;
        return false;
    }
    return true;
}

bool wait_for_stdout(ServerProcess& process, std::string_view text, double timeout_s) {
    auto deadline = deadline_after(timeout_s);
    while (process.out.find(text) == std::string::npos) {
        if (process.exit_code || Clock::now() >= deadline) return false;
        pump(process, std::min(remaining_ms(deadline), 100));
    }
    return true;
}

std::optional<int> wait_for_exit(ServerProcess& process, double timeout_s) {
    auto deadline = deadline_after(timeout_s);
    while (!process.exit_code && Clock::now() < deadline) pump(process, std::min(remaining_ms(deadline), 100));
    return process.exit_code;
}

bool wait_for_signal_handler(ServerProcess& process, int signal_number, double timeout_s) {
    auto deadline = deadline_after(timeout_s);
    std::string status_path = "/proc/" + std::to_string(process.pid) + "/status";
    while (Clock::now() < deadline && !process.exit_code) {
        std::ifstream status(status_path);
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("SigCgt:", 0) != 0) continue;
            unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
            if (caught & (1ull << (signal_number - 1))) return true;
        }
        pump(process, 10);
    }
    return false;
}

double process_status_mib(pid_t pid, std::string_view field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(field.size())) / 1024.0;
    }
    return 0;
}

namespace {

// True when nothing holds `port` on any address: the server binds every address.
bool udp_port_is_free(unsigned short port) {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

// The lowest port the system hands out of its own accord (to every client host bound to port 0).
unsigned short ephemeral_port_floor() {
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    unsigned low = 0;
    if (!(range >> low) || low > 65535) return 32768;
    return static_cast<unsigned short>(low);
}

}  // namespace

// A port the system picked and released can be handed to the next client host bound to port 0 before
// the server binds it, and it can come back from the next call. The ports given here lie below the
// system's own range and are never given twice by one process; each process starts at its own place.
unsigned short free_udp_port() {
    constexpr unsigned first_port = 10000;
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    static const unsigned floor = std::max<unsigned>(ephemeral_port_floor(), first_port + 1000);
    static unsigned next = first_port + static_cast<unsigned>(::getpid()) * 61 % (floor - first_port);
    for (unsigned tried = 0; tried < floor - first_port; ++tried) {
        const auto port = static_cast<unsigned short>(next);
        next = next + 1 < floor ? next + 1 : first_port;
        if (udp_port_is_free(port)) return port;
    }
    return 0;
}

namespace {

// The root is the parent of the executable's folder, so the binary runs from a copy under bin/.
bool prepare_game_root(TestServer& server) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path bin = fs::path(server.root.path) / "bin";
    fs::create_directories(bin, error);
    if (error) return false;
    server.binary = (bin / "server").string();
    fs::copy_file(server_binary_path(), server.binary, fs::copy_options::overwrite_existing, error);
    if (error) return false;
    if (const char* source = std::getenv("SERVER_SOURCE_DIR")) {
        fs::copy(fs::path(source) / "data", fs::path(server.root.path) / "data", fs::copy_options::recursive, error);
    }
    return true;
}

}  // namespace

bool start_test_server(TestServer& server, const std::vector<std::string>& extra_arguments,
                       std::optional<std::string> database_url) {
    if (!prepare_game_root(server)) return false;
    server.port = free_udp_port();
    server.database_url = database_url ? *database_url : fresh_test_database_url();
    std::vector<std::string> arguments{"--port", std::to_string(server.port), "--database-url", server.database_url};
    arguments.insert(arguments.end(), extra_arguments.begin(), extra_arguments.end());
    return start_server_process(server.process, server.binary, arguments);
}

bool start_test_server_with_limits(TestServer& server, std::string_view limits_json,
                                   std::vector<std::string> extra_arguments) {
    const std::string path = server.root.path + "/limits.json";
    if (!(std::ofstream(path) << limits_json)) return false;
    extra_arguments.insert(extra_arguments.begin(), {"--limits", path});
    return start_test_server(server, extra_arguments);
}

bool wait_for_server_ready(TestServer& server, double timeout_s) {
    return wait_for_stdout(server.process, server_ready_line, timeout_s);
}

std::optional<int> stop_test_server(TestServer& server, int signal_number, double timeout_s) {
    if (!server.process.exit_code && server.process.pid > 0) ::kill(server.process.pid, signal_number);
    return wait_for_exit(server.process, timeout_s);
}

std::string server_output(const TestServer& server) {
    return server.process.out + server.process.err;
}

long long occurrences(const std::string& text, const std::string& part) {
    long long count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

bool wait_for_occurrences(TestServer& server, const std::string& part, long long count, double timeout_s) {
    const auto deadline = deadline_after(timeout_s);
    while (occurrences(server.process.out, part) < count && !server.process.exit_code && Clock::now() < deadline) {
        pump(server.process, std::min(remaining_ms(deadline), 100));
    }
    return occurrences(server.process.out, part) >= count;
}
