#include "game/server_limits.h"

#include <cmath>
#include <optional>

#include "engine/format.h"
#include "engine/platform/files.h"
#include "json/json_record.h"

namespace {

ServerLimits limits_in_force;

ServerLimitsRead refusal(std::string error) {
    ServerLimitsRead read;
    read.error = std::move(error);
    return read;
}

bool is_positive(s64 value) {
    return value > 0;
}
bool is_positive(f64 value) {
    return std::isfinite(value) && value > 0;
}

// The first limit that is not positive: a zero or negative limit would refuse every player.
std::optional<std::string_view> first_limit_not_positive(const ServerLimits& limits) {
    std::optional<std::string_view> found;
    for_each_member<ServerLimits>([&](const auto& description) {
        if (!found && !is_positive(description.get(limits))) found = description.name;
    });
    return found;
}

}  // namespace

const ServerLimits& server_limits() {
    return limits_in_force;
}

void set_server_limits(const ServerLimits& limits) {
    limits_in_force = limits;
}

ServerLimitsRead parse_server_limits(std::string_view text, std::string_view source) {
    JsonReadOptions options;
    options.ignore_unknown = false;
    JsonRead<ServerLimits> read = json_parse_string<ServerLimits>(text, options);
    if (!read.ok) return refusal(format("The limits file % is not an object of known limits.", source));
    if (auto name = first_limit_not_positive(read.value)) {
        return refusal(format("The limit % in % must be a positive number.", *name, source));
    }
    if (read.value.log_file_bytes < log_file_bytes_min) {
        return refusal(format("The limit log_file_bytes in % must be at least % bytes.", source, log_file_bytes_min));
    }
    if (read.value.connection_slots > connection_slots_most) {
        return refusal(format("The limit connection_slots in % must be at most %.", source, connection_slots_most));
    }
    return {true, read.value, {}};
}

ServerLimitsRead read_server_limits_file(std::string_view path) {
    std::optional<std::string> text = read_entire_file(path);
    if (!text) return refusal(format("The limits file % could not be read.", path));
    return parse_server_limits(*text, path);
}
