#include "targets/server/server_entry.h"

#include "engine/game_paths.h"
#include "engine/log.h"
#include "engine/log_file.h"
#include "engine/platform/clock.h"
#include "engine/platform/console_control.h"
#include "engine/platform/process_environment.h"
#include "game/server_config.h"
#include "game/server_limits.h"
#include "targets/server/frame_loop.h"
#include "targets/server/runtime.h"
#include "targets/server/server_init.h"
#include "targets/server/shutdown.h"

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<u32>::is_always_lock_free,
              "the console control handler may only touch lock-free atomics");

constinit std::atomic<bool> server_shutdown_complete{false};
constinit std::atomic<u32> server_console_control_event{0};
constinit std::atomic<bool> server_console_control_event_recorded{false};

namespace {

constexpr s32 exit_configuration_error = 2;

[[noreturn]] void exit_on_configuration_error(std::string_view error) {
    log_error("Server configuration error: %", Untrusted{error});
    print_server_usage();
    log_flush_for_exit();
    exit_process(exit_configuration_error);
}

void run_main_loop() {
    f64 last_frame_time = monotonic_seconds();
    while (server_running.load()) server_run_frame(last_frame_time);
}

}  // namespace

s32 server_main(std::span<const std::string> arguments) {
    install_project_logger();
    init_game_filesystem();

    ServerConfigResult configuration = load_server_config(arguments, environment_variable);
    if (configuration.help) {
        print_server_usage();
        return 0;
    }
    if (!configuration.ok) exit_on_configuration_error(configuration.error);
    const ServerConfig& config = configuration.config;
    if (!config.limits_path.empty()) {
        ServerLimitsRead limits = read_server_limits_file(config.limits_path);
        if (!limits.ok) exit_on_configuration_error(limits.error);
        set_server_limits(limits.limits);
    }

    log_info("Hello, server");
    log_info(NETWORK, "Listening for clients on UDP port %.", config.port);
    log_file_open("server", {server_limits().log_file_bytes, server_limits().log_files_kept});
    install_server_signal_handlers();

    init(config);
    run_main_loop();

    server_log_shutdown_reason();
    shutdown_server();
    server_shutdown_complete.store(true);
    log_file_close(false);
    return server_exit_code.load();
}

void install_server_signal_handlers() {
    if (!install_console_control_handler(server_console_control_handler)) {
        log_warning("Failed to install Windows console control handler.");
    }
}

void server_console_control_handler(u32 event_code) {
    server_console_control_event.store(event_code);
    server_console_control_event_recorded.store(true);
    server_running.store(false);
}

void server_log_shutdown_reason() {
    if (!server_console_control_event_recorded.load()) return;
    log_info("Server main loop stopping after Windows console control event %.", server_console_control_event.load());
}
