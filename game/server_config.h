// The server's settings: the UDP port of the client host, the database URL and the cluster settings,
// read once at start-up from the environment and the command line. An option replaces the value of
// its environment variable; only the seed endpoints are collected from both, the environment's
// first. Main thread, before any other thread exists; the parsers keep no state and log nothing.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/types.h"

inline constexpr u16 default_server_port = 3791;

// A node's network address.
struct Cluster_Endpoint {
    std::string host;
    u16 port = 0;
};

struct ServerConfig {
    u16 port = default_server_port;
    // Handed to the database library unchanged; required.
    std::string database_url;
    std::string node_id;
    Cluster_Endpoint node_advertise;
    std::vector<Cluster_Endpoint> node_seeds;
    // A JSON file of server limits to read at start-up; empty: every limit keeps its default.
    std::string limits_path;
};

// One of three forms: settings (ok, not help), a help request (ok and help; config not used), or an
// error (not ok; error holds the one message, config is partial and not used).
struct ServerConfigResult {
    bool ok = false;
    bool help = false;
    ServerConfig config;
    std::string error;
};

// The value of an environment variable, absent when unset. An empty value counts as absent.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// Reads the six variables through `environment` and parses `arguments` (the first is the
// program's own path and is skipped).
ServerConfigResult load_server_config(std::span<const std::string> arguments, const EnvironmentLookup& environment);

ServerConfigResult parse_server_config(std::span<const std::string> arguments, std::string_view port_text,
                                       std::string_view database_url_text, std::string_view node_id_text,
                                       std::string_view advertise_text, std::string_view seeds_text,
                                       std::string_view limits_text = {});

struct PortParse {
    bool ok = false;
    u16 port = 0;
    std::string error;
};
// Blanks and tabs first, an optional sign, decimal digits and nothing after them, from 1 to 65535.
// `name` (the variable or option) starts the error message.
PortParse parse_server_port(std::string_view text, std::string_view name);

struct EndpointParse {
    bool ok = false;
    Cluster_Endpoint endpoint;
    std::string error;
};
// "host:port", split at the last colon, so the host may itself hold colons.
EndpointParse parse_cluster_endpoint(std::string_view text, std::string_view name);

struct ConfigCheck {
    bool ok = false;
    std::string error;
};
// Comma-separated endpoints appended to `seeds` in order; empty entries are skipped, the others are
// not trimmed. The first bad entry ends the list with its error.
ConfigCheck parse_cluster_seed_list(std::string_view text, std::string_view name, std::vector<Cluster_Endpoint>& seeds);

// The longest node id, in bytes.
inline constexpr std::size_t node_id_limit_bytes = 64;
// 1 to 64 bytes of ASCII letters, digits, '_', '-' and '.'.
bool is_valid_node_id(std::string_view text);

// The text with every password of a connection URL or key/value string replaced by "***": the one
// after "user:" in "scheme://user:password@host" and the value of each "password=" entry. Used
// wherever such text is echoed, so a mistyped option never puts a password in the log.
std::string mask_connection_passwords(std::string_view text);

// Logs the three usage lines at the information level.
void print_server_usage();
