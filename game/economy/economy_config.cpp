#include "game/economy/economy_config.h"

#include <algorithm>

#include "engine/assert.h"
#include "engine/game_paths.h"
#include "engine/log.h"
#include "engine/platform/files.h"
#include "game/exchange/exchange_assets.h"
#include "game/object/type_names.h"
#include "json/json_record.h"

namespace {

struct EconomyConfigState {
    std::vector<EconomyItemConfig> live;
    std::vector<EconomyItemConfig> frozen;
    s64 version = economy_file_version;
};

EconomyConfigState state;
u64 config_revision = 1;

std::optional<EconomyItemConfig> first_of_kind(const std::vector<EconomyItemConfig>& configs, ITEM_TYPE item_type) {
    auto found = std::ranges::find(configs, item_type, &EconomyItemConfig::item_type);
    if (found == configs.end()) return std::nullopt;
    return *found;
}

// One entry's own checks; the duplicate test needs the entries before it.
bool item_definition_is_sound(ITEM_TYPE kind, const EconomyItemDefinition& definition) {
    if (kind == ITEM_TYPE::NONE || definition.base_price < 1) return false;
    if (is_exchange_item_type(kind) && (definition.minimum_daily_volume < 1 || definition.minimum_quote_depth < 1)) {
        return false;
    }
    return kind != ITEM_TYPE::GOLD || definition.base_price == 1;
}

// The file, when it exists and reads and passes every check.
bool load_economy_file(const std::string& path) {
    if (!path_exists(path)) return false;
    JsonRead<EconomyFile> read = json_parse_file<EconomyFile>(path);
    if (!read.ok || !economy_build_configs(read.value, &state.live)) return false;
    state.version = read.value.version;
    return true;
}

}  // namespace

void init_economy_config() {
    ++config_revision;
    state.live.clear();
    if (load_economy_file(data_path(economy_file_path))) return;
    const EconomyFile defaults = make_default_economy_file();
    const bool built = economy_build_configs(defaults, &state.live);
    state.version = defaults.version;
    log_error(CONTENT, "Invalid or missing %. Using compiled economic defaults.", economy_file_path);
    ASSERT(built, "compiled economy configuration must be valid");
}

EconomyFile make_default_economy_file() {
    EconomyFile file;
    file.version = economy_file_version;
    file.items = {
        {"Berry", 2, 10, 10}, {"Gold", 1, 0, 0},   {"ItemBed", 20, 1, 1},    {"ItemWheat", 1, 20, 20},
        {"Log", 1, 20, 20},   {"Axe", 3, 0, 0},    {"IronOreItem", 4, 8, 8}, {"Pickaxe", 10, 0, 0},
        {"RawMeat", 4, 8, 8}, {"Bread", 12, 4, 4}, {"Flour", 5, 4, 4},
    };
    return file;
}

bool economy_build_configs(const EconomyFile& file, std::vector<EconomyItemConfig>* out) {
    if (file.version != economy_file_version || out == nullptr) return false;
    out->clear();
    for (const EconomyItemDefinition& definition : file.items) {
        const ITEM_TYPE kind = item_type_from_name(definition.item);
        if (!item_definition_is_sound(kind, definition)) return false;
        if (first_of_kind(*out, kind)) return false;
        out->push_back({kind, definition.base_price, definition.minimum_daily_volume, definition.minimum_quote_depth});
    }
    return economy_validate_item_set(*out);
}

bool economy_validate_item_set(const std::vector<EconomyItemConfig>& configs) {
    if (configs.size() != economy_item_order.size()) return false;
    return std::ranges::all_of(economy_item_order, [&](ITEM_TYPE kind) {
        return std::ranges::count(configs, kind, &EconomyItemConfig::item_type) == 1;
    });
}

std::optional<EconomyItemConfig> economy_item_config(ITEM_TYPE item_type) {
    return first_of_kind(state.live, item_type);
}

std::optional<EconomyItemConfig> economy_frozen_item_config(ITEM_TYPE item_type) {
    if (auto frozen = first_of_kind(state.frozen, item_type)) return frozen;
    return economy_item_config(item_type);
}

const std::vector<EconomyItemConfig>& economy_live_configs() {
    return state.live;
}

const std::vector<EconomyItemConfig>& economy_frozen_configs() {
    return state.frozen;
}

s64 economy_config_version() {
    return state.version;
}

void economy_set_frozen_configs(const std::vector<EconomyItemConfig>& frozen) {
    ++config_revision;
    state.frozen = frozen.empty() ? state.live : frozen;
}

void economy_clear_configs(bool keep_live) {
    ++config_revision;
    state.frozen.clear();
    if (!keep_live) state.live.clear();
}

u64 economy_config_revision() {
    return config_revision;
}
