// The economy configuration: three settings per item kind (a base price in gold, the least volume
// a day must trade for its market price to count, the least resting depth for a book price),
// loaded once from "data/economy.json" under the game root and checked as a whole; a file that is
// missing or fails any check is set aside for the compiled default table. The frozen
// configuration holds the base prices in force when accounting began, which real output keeps
// using whatever later edits of the file say.
//
// Main thread only.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/record/describe.h"
#include "engine/types.h"
#include "game/object/object.h"

inline constexpr std::string_view economy_file_path = "data/economy.json";
inline constexpr s64 economy_file_version = 1;

// Every per-item list the economy builds follows this order, the item kinds' own.
inline constexpr std::array<ITEM_TYPE, 11> economy_item_order{
    ITEM_TYPE::BERRY,   ITEM_TYPE::GOLD,  ITEM_TYPE::ITEMBED,     ITEM_TYPE::ITEMWHEAT,
    ITEM_TYPE::LOG,     ITEM_TYPE::AXE,   ITEM_TYPE::IRONOREITEM, ITEM_TYPE::PICKAXE,
    ITEM_TYPE::RAWMEAT, ITEM_TYPE::BREAD, ITEM_TYPE::FLOUR};

// One entry of the file; `item` is an item kind's record name, case included.
struct EconomyItemDefinition {
    std::string item;
    s64 base_price = 0;            // gold per unit
    s64 minimum_daily_volume = 0;  // least volume traded in a day for a market price
    s64 minimum_quote_depth = 0;   // least resting volume at the best bid and ask for a book price
};
constexpr auto describe(Tag<EconomyItemDefinition>) {
    return record("EconomyItemDefinition", member("item", &EconomyItemDefinition::item),
                  member("base_price", &EconomyItemDefinition::base_price),
                  member("minimum_daily_volume", &EconomyItemDefinition::minimum_daily_volume),
                  member("minimum_quote_depth", &EconomyItemDefinition::minimum_quote_depth));
}

// The file's root. A file without "version" reads as 0 and is refused.
struct EconomyFile {
    s64 version = 0;
    std::vector<EconomyItemDefinition> items;
};
constexpr auto describe(Tag<EconomyFile>) {
    return record("EconomyFile", member("version", &EconomyFile::version), member("items", &EconomyFile::items));
}

// The checked form of one entry: a real kind, a base price of 1 or more (exactly 1 for gold), and
// for a tradeable kind minimums of 1 or more (the others' minimums are never read).
struct EconomyItemConfig {
    ITEM_TYPE item_type = ITEM_TYPE::NONE;
    s64 base_price = 0;
    s64 minimum_daily_volume = 0;
    s64 minimum_quote_depth = 0;
};

// Loads the live configuration from the file, or from the defaults with the error line
// "Invalid or missing data/economy.json. Using compiled economic defaults.". Start-up, and the
// runtime's initialisation when nothing is loaded yet.
void init_economy_config();
// The compiled default table as a file of version 1; nothing is written.
EconomyFile make_default_economy_file();
// Checks the file and fills `out` in the file's order. False when the version is not 1 or `out` is
// null (then `out` is untouched), and at the first bad entry (then `out` holds the ones before it).
bool economy_build_configs(const EconomyFile& file, std::vector<EconomyItemConfig>* out);
// True when each of the 11 item kinds occurs exactly once and nothing else does.
bool economy_validate_item_set(const std::vector<EconomyItemConfig>& configs);

// The first live entry of the kind.
std::optional<EconomyItemConfig> economy_item_config(ITEM_TYPE item_type);
// The first frozen entry of the kind; the live one when nothing of that kind is frozen.
std::optional<EconomyItemConfig> economy_frozen_item_config(ITEM_TYPE item_type);

const std::vector<EconomyItemConfig>& economy_live_configs();
const std::vector<EconomyItemConfig>& economy_frozen_configs();
// The version of the source of the live settings (1 once loaded); stored with the economy's state.
s64 economy_config_version();

// For the economy runtime's reset and initialisation: replaces the frozen entries (empty: a copy
// of the live ones), and empties the frozen entries and, unless kept, the live ones.
void economy_set_frozen_configs(const std::vector<EconomyItemConfig>& frozen);
void economy_clear_configs(bool keep_live);
// Moves at every change of the live or frozen entries, and so at every reset and initialisation
// of the economy runtime: whatever was worked out from them before is stale.
u64 economy_config_revision();
