#include "game/server_config.h"

#include <algorithm>
#include <cctype>

#include "engine/format.h"
#include "engine/log.h"

namespace {

constexpr std::string_view port_variable = "KORBU_SERVER_PORT";
constexpr std::string_view database_url_variable = "KORBU_DATABASE_URL";
constexpr std::string_view node_id_variable = "KORBU_NODE_ID";
constexpr std::string_view advertise_variable = "KORBU_NODE_ADVERTISE";
constexpr std::string_view seeds_variable = "KORBU_NODE_SEEDS";
constexpr std::string_view limits_variable = "KORBU_SERVER_LIMITS";

constexpr u32 highest_port = 65535;
constexpr std::string_view password_mask = "***";

ServerConfigResult failure(std::string error) {
    ServerConfigResult result;
    result.error = std::move(error);
    return result;
}

std::string read_variable(const EnvironmentLookup& environment, std::string_view name) {
    std::optional<std::string> value = environment(name);
    return value ? *value : std::string();
}

bool is_option_with_value(std::string_view argument) {
    return argument == "--port" || argument == "--database-url" || argument == "--node-id" ||
           argument == "--node-advertise" || argument == "--node-seed" || argument == "--limits";
}

// The environment comes first, so an option given later replaces its variable's value.
std::optional<std::string> apply_environment(ServerConfig& config, std::string_view port_text,
                                             std::string_view advertise_text, std::string_view seeds_text) {
    if (!port_text.empty()) {
        PortParse port = parse_server_port(port_text, port_variable);
        if (!port.ok) return port.error;
        config.port = port.port;
    }
    if (!advertise_text.empty()) {
        EndpointParse advertise = parse_cluster_endpoint(advertise_text, advertise_variable);
        if (!advertise.ok) return advertise.error;
        config.node_advertise = advertise.endpoint;
    }
    if (!seeds_text.empty()) {
        ConfigCheck seeds = parse_cluster_seed_list(seeds_text, seeds_variable, config.node_seeds);
        if (!seeds.ok) return seeds.error;
    }
    return std::nullopt;
}

std::optional<std::string> apply_option(ServerConfig& config, std::string_view option, std::string_view value) {
    if (option == "--port") {
        PortParse port = parse_server_port(value, option);
        if (!port.ok) return port.error;
        config.port = port.port;
    } else if (option == "--database-url") {
        if (value.empty()) return "--database-url cannot be empty.";
        config.database_url = value;
    } else if (option == "--limits") {
        if (value.empty()) return "--limits cannot be empty.";
        config.limits_path = value;
    } else if (option == "--node-id") {
        config.node_id = value;
    } else if (option == "--node-advertise") {
        EndpointParse advertise = parse_cluster_endpoint(value, option);
        if (!advertise.ok) return advertise.error;
        config.node_advertise = advertise.endpoint;
    } else {
        EndpointParse seed = parse_cluster_endpoint(value, option);
        if (!seed.ok) return seed.error;
        config.node_seeds.push_back(seed.endpoint);
    }
    return std::nullopt;
}

std::optional<std::string> check_complete(const ServerConfig& config) {
    if (config.database_url.empty()) {
        return "A database URL is required. Set KORBU_DATABASE_URL or pass --database-url.";
    }
    bool discovery_configured =
        !config.node_id.empty() || !config.node_advertise.host.empty() || !config.node_seeds.empty();
    if (!discovery_configured) return std::nullopt;
    if (!is_valid_node_id(config.node_id)) {
        return "Node id is required and may only contain letters, digits, '_', '-', and '.'.";
    }
    if (config.node_advertise.host.empty())
        return "Node advertise endpoint is required when node discovery is configured.";
    return std::nullopt;
}

bool starts_with_ignoring_case(std::string_view text, std::size_t at, std::string_view word) {
    if (text.size() - at < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
    }
    return true;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The end of a key/value value starting at `at`: a quoted value runs to its unescaped closing quote,
// a plain one to the next blank or '&' (the separator of URL parameters).
std::size_t value_end(std::string_view text, std::size_t at) {
    if (at < text.size() && text[at] == '\'') {
        std::size_t i = at + 1;
        while (i < text.size() && text[i] != '\'') i += (text[i] == '\\') ? 2 : 1;
        return std::min(i + 1, text.size());
    }
    std::size_t i = at;
    while (i < text.size() && !is_space(text[i]) && text[i] != '&') ++i;
    return i;
}

void mask_url_userinfo(std::string& text) {
    std::size_t scheme_end = text.find("://");
    if (scheme_end == std::string::npos) return;
    std::size_t authority = scheme_end + 3;
    // The last '@' ends the user information even when an unescaped '@' sits in the password; the
    // worst a stray '@' further on can do is hide more than the password.
    std::size_t at = text.rfind('@');
    if (at == std::string::npos || at < authority) return;
    std::size_t colon = text.find(':', authority);
    if (colon == std::string::npos || colon >= at || colon + 1 == at) return;
    text.replace(colon + 1, at - colon - 1, password_mask);
}

void mask_password_entries(std::string& text) {
    constexpr std::string_view key = "password";
    std::size_t search = 0;
    while (search < text.size()) {
        std::size_t found = std::string::npos;
        for (std::size_t i = search; i < text.size(); ++i) {
            if (starts_with_ignoring_case(text, i, key)) {
                found = i;
                break;
            }
        }
        if (found == std::string::npos) return;
        std::size_t i = found + key.size();
        while (i < text.size() && is_space(text[i])) ++i;
        if (i >= text.size() || text[i] != '=') {
            search = found + key.size();
            continue;
        }
        ++i;
        while (i < text.size() && is_space(text[i])) ++i;
        std::size_t end = value_end(text, i);
        text.replace(i, end - i, password_mask);
        search = i + password_mask.size();
    }
}

}  // namespace

ServerConfigResult load_server_config(std::span<const std::string> arguments, const EnvironmentLookup& environment) {
    std::string port_text = read_variable(environment, port_variable);
    std::string database_url_text = read_variable(environment, database_url_variable);
    std::string node_id_text = read_variable(environment, node_id_variable);
    std::string advertise_text = read_variable(environment, advertise_variable);
    std::string seeds_text = read_variable(environment, seeds_variable);
    std::string limits_text = read_variable(environment, limits_variable);
    return parse_server_config(arguments, port_text, database_url_text, node_id_text, advertise_text, seeds_text,
                               limits_text);
}

ServerConfigResult parse_server_config(std::span<const std::string> arguments, std::string_view port_text,
                                       std::string_view database_url_text, std::string_view node_id_text,
                                       std::string_view advertise_text, std::string_view seeds_text,
                                       std::string_view limits_text) {
    ServerConfigResult result;
    ServerConfig& config = result.config;
    config.database_url = database_url_text;
    config.limits_path = limits_text;
    config.node_id = node_id_text;
    if (auto error = apply_environment(config, port_text, advertise_text, seeds_text)) return failure(*error);

    for (std::size_t i = 1; i < arguments.size(); ++i) {
        std::string_view argument = arguments[i];
        if (argument == "--help") {
            result.ok = true;
            result.help = true;
            return result;
        }
        if (!is_option_with_value(argument)) {
            return failure(format("Unknown server option: %.", mask_connection_passwords(argument)));
        }
        if (i + 1 >= arguments.size()) return failure(format("Missing value for %.", argument));
        ++i;
        if (auto error = apply_option(config, argument, arguments[i])) return failure(*error);
    }

    if (auto error = check_complete(config)) return failure(*error);
    result.ok = true;
    return result;
}

PortParse parse_server_port(std::string_view text, std::string_view name) {
    PortParse refused{false, 0, format("% must be an integer from 1 through 65535.", name)};
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::size_t digits_start = i;
    // Saturates past the highest port rather than wrapping: a huge value must not come back as a
    // small valid one.
    u32 value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        if (value <= highest_port) value = value * 10 + static_cast<u32>(text[i] - '0');
        ++i;
    }
    if (i == digits_start || i != text.size()) return refused;
    if (negative || value < 1 || value > highest_port) return refused;
    return {true, static_cast<u16>(value), {}};
}

EndpointParse parse_cluster_endpoint(std::string_view text, std::string_view name) {
    std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) {
        return {false, {}, format("% must be host:port.", name)};
    }
    PortParse port = parse_server_port(text.substr(colon + 1), name);
    if (!port.ok) return {false, {}, port.error};
    return {true, {std::string(text.substr(0, colon)), port.port}, {}};
}

ConfigCheck parse_cluster_seed_list(std::string_view text, std::string_view name,
                                    std::vector<Cluster_Endpoint>& seeds) {
    while (true) {
        std::size_t comma = text.find(',');
        std::string_view part = text.substr(0, comma);
        if (!part.empty()) {
            EndpointParse seed = parse_cluster_endpoint(part, name);
            if (!seed.ok) return {false, seed.error};
            seeds.push_back(seed.endpoint);
        }
        if (comma == std::string_view::npos) return {true, {}};
        text.remove_prefix(comma + 1);
    }
}

bool is_valid_node_id(std::string_view text) {
    if (text.empty() || text.size() > node_id_limit_bytes) return false;
    for (char c : text) {
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '_' && c != '-' && c != '.') return false;
    }
    return true;
}

std::string mask_connection_passwords(std::string_view text) {
    std::string masked(text);
    mask_url_userinfo(masked);
    mask_password_entries(masked);
    return masked;
}

void print_server_usage() {
    log_info(
        "Usage: server [--port <1-65535>] [--database-url <libpq-url>] [--node-id <id>] [--node-advertise "
        "<host:port>] [--node-seed <host:port> ...] [--limits <file>]");
    log_info(
        "Environment: KORBU_SERVER_PORT, KORBU_DATABASE_URL, KORBU_NODE_ID, KORBU_NODE_ADVERTISE, KORBU_NODE_SEEDS, "
        "KORBU_SERVER_LIMITS");
    log_info("Command-line values override environment values.");
}
