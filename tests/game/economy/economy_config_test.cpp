#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/game_paths.h"
#include "engine/platform/files.h"
#include "game/economy/economy_config.h"
#include "game/economy/economy_runtime.h"
#include "json/json_record.h"
#include "support/economy_world.h"
#include "support/log_capture.h"

namespace {

const std::string fallback_line =
    "[Error] [Content] Invalid or missing data/economy.json. Using compiled economic defaults.\n";

// The default table with Berry's base price at 7, so that a loaded file shows apart from the
// defaults it would fall back to.
EconomyFile edited_defaults() {
    EconomyFile file = make_default_economy_file();
    file.items[0].base_price = 7;
    return file;
}

EconomyItemDefinition& entry(EconomyFile& file, const std::string& item) {
    return *std::ranges::find(file.items, item, &EconomyItemDefinition::item);
}

std::vector<ITEM_TYPE> live_kinds() {
    std::vector<ITEM_TYPE> kinds;
    for (const EconomyItemConfig& config : economy_live_configs()) kinds.push_back(config.item_type);
    return kinds;
}

bool live_equals_defaults() {
    std::vector<EconomyItemConfig> defaults;
    EXPECT_TRUE(economy_build_configs(make_default_economy_file(), &defaults));
    const auto& live = economy_live_configs();
    return std::ranges::equal(live, defaults, [](const EconomyItemConfig& a, const EconomyItemConfig& b) {
        return a.item_type == b.item_type && a.base_price == b.base_price &&
               a.minimum_daily_volume == b.minimum_daily_volume && a.minimum_quote_depth == b.minimum_quote_depth;
    });
}

s64 count_lines(const LogCapture& logs, const std::string& line) {
    const auto lines = logs.lines();
    return std::ranges::count(lines, line);
}

}  // namespace

TEST(EconomyConfig, WithoutAFileTheDefaultTableIsLiveInItsOrderAndOneErrorNamesTheFile) {
    ScopedEconomy economy;
    ASSERT_TRUE(std::filesystem::remove(data_path(economy_file_path)));
    LogCapture logs;
    init_economy_config();
    EXPECT_TRUE(live_equals_defaults());
    EXPECT_EQ(live_kinds(), std::vector<ITEM_TYPE>(economy_item_order.begin(), economy_item_order.end()));
    EXPECT_EQ(economy_config_version(), 1);
    EXPECT_EQ(logs.lines(), std::vector<std::string>{fallback_line});
    ASSERT_TRUE(economy_item_config(ITEM_TYPE::BREAD));
    EXPECT_EQ(economy_item_config(ITEM_TYPE::BREAD)->base_price, 12);
    EXPECT_FALSE(economy_item_config(ITEM_TYPE::NONE));
}

TEST(EconomyConfig, AFileIsTakenWholeOrSetAsideForTheDefaults) {
    using Edit = std::function<void(EconomyFile&)>;
    const struct {
        const char* name;
        Edit edit;
        bool accepted;
    } cases[] = {
        {"as written", [](EconomyFile&) {}, true},
        {"version 2", [](EconomyFile& f) { f.version = 2; }, false},
        {"version missing", [](EconomyFile& f) { f.version = 0; }, false},
        {"a name in lower case", [](EconomyFile& f) { entry(f, "Log").item = "log"; }, false},
        {"an unknown name", [](EconomyFile& f) { entry(f, "Log").item = "Stone"; }, false},
        {"Berry twice", [](EconomyFile& f) { entry(f, "Flour").item = "Berry"; }, false},
        {"Flour left out", [](EconomyFile& f) { f.items.pop_back(); }, false},
        {"a twelfth entry", [](EconomyFile& f) { f.items.push_back(f.items[0]); }, false},
        {"Axe volume 0", [](EconomyFile& f) { entry(f, "Axe").minimum_daily_volume = 0; }, true},
        {"Axe volume -5", [](EconomyFile& f) { entry(f, "Axe").minimum_daily_volume = -5; }, true},
        {"Pickaxe depth -1", [](EconomyFile& f) { entry(f, "Pickaxe").minimum_quote_depth = -1; }, true},
        {"Log volume 0", [](EconomyFile& f) { entry(f, "Log").minimum_daily_volume = 0; }, false},
        {"Flour depth 0", [](EconomyFile& f) { entry(f, "Flour").minimum_quote_depth = 0; }, false},
        {"Gold priced 2", [](EconomyFile& f) { entry(f, "Gold").base_price = 2; }, false},
        {"Bread priced 0", [](EconomyFile& f) { entry(f, "Bread").base_price = 0; }, false},
        {"Axe priced -3", [](EconomyFile& f) { entry(f, "Axe").base_price = -3; }, false},
        {"reversed", [](EconomyFile& f) { std::ranges::reverse(f.items); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEconomy economy;
        EconomyFile file = edited_defaults();
        c.edit(file);
        economy.write_economy_file(json_write_string(file));
        LogCapture logs;
        init_economy_config();
        ASSERT_TRUE(economy_item_config(ITEM_TYPE::BERRY));
        EXPECT_EQ(economy_item_config(ITEM_TYPE::BERRY)->base_price, c.accepted ? 7 : 2);
        EXPECT_EQ(count_lines(logs, fallback_line), c.accepted ? 0 : 1);
        EXPECT_EQ(economy_live_configs().size(), 11u);
        EXPECT_EQ(economy_config_version(), 1);
    }
}

TEST(EconomyConfig, TheLiveListKeepsTheFilesOrder) {
    ScopedEconomy economy;
    EconomyFile file = edited_defaults();
    std::ranges::reverse(file.items);
    economy.write_economy_file(json_write_string(file));
    init_economy_config();
    std::vector<ITEM_TYPE> reversed(economy_item_order.rbegin(), economy_item_order.rend());
    EXPECT_EQ(live_kinds(), reversed);
}

TEST(EconomyConfig, TextThatIsNotAnEconomyFileFallsBack) {
    const std::string valid_item = R"({"item": "Berry", "base_price": 7, "minimum_daily_volume": 1,
                                     "minimum_quote_depth": 1, "colour": "red"})";
    const struct {
        const char* name;
        std::string text;
        bool accepted;
    } cases[] = {
        {"unknown keys at both levels", "", true},
        {"not JSON", "{\"version\": 1, \"items\": [", false},
        {"empty", "", false},
        {"a price as text", R"({"version": 1, "items": [{"item": "Berry", "base_price": "7"}]})", false},
        {"a fractional price", R"({"version": 1, "items": [{"item": "Berry", "base_price": 7.5}]})", false},
        {"a price past s64", R"({"version": 1, "items": [{"item": "Berry", "base_price": 9223372036854775808}]})",
         false},
        {"an array", "[]", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEconomy economy;
        std::string text = c.text;
        if (c.accepted) {
            // The edited defaults with a foreign key in the root and in Berry's entry.
            text = R"({"comment": {"any": [1, 2]}, "version": 1, "items": [)" + valid_item;
            const EconomyFile file = edited_defaults();
            for (auto item = file.items.begin() + 1; item != file.items.end(); ++item) {
                text += "," + json_write_string(*item);
            }
            text += "]}";
        }
        economy.write_economy_file(text);
        LogCapture logs;
        init_economy_config();
        EXPECT_EQ(economy_item_config(ITEM_TYPE::BERRY)->base_price, c.accepted ? 7 : 2) << text;
        EXPECT_EQ(count_lines(logs, fallback_line), c.accepted ? 0 : 1);
    }
}

TEST(EconomyConfig, BuildingRefusesWithoutAListAndLeavesTheListOfAWrongVersionAlone) {
    std::vector<EconomyItemConfig> out{{ITEM_TYPE::LOG, 9, 9, 9}};
    EXPECT_FALSE(economy_build_configs(make_default_economy_file(), nullptr));
    EconomyFile file = make_default_economy_file();
    file.version = 2;
    EXPECT_FALSE(economy_build_configs(file, &out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].base_price, 9);
    EXPECT_FALSE(economy_validate_item_set({}));
}

// The frozen base prices serve real output; until something is frozen the live ones stand in.
TEST(EconomyConfig, FrozenEntriesFallBackToTheLiveOnes) {
    ScopedEconomy economy;
    EXPECT_EQ(economy_frozen_item_config(ITEM_TYPE::LOG)->base_price, 1);
    economy_initialize_runtime(0.0, 1, {{ITEM_TYPE::LOG, 3, 1, 1}}, 0, false);
    EXPECT_EQ(economy_frozen_item_config(ITEM_TYPE::LOG)->base_price, 3);
    EXPECT_EQ(economy_frozen_item_config(ITEM_TYPE::BREAD)->base_price, 12);
    EXPECT_EQ(economy_item_config(ITEM_TYPE::LOG)->base_price, 1);
}

// The file the repository ships, which the build and the run script put under the game root, is
// the default table: a first start loads it and logs no error.
TEST(EconomyConfig, TheShippedFileIsTheDefaultTable) {
    const char* source = std::getenv("SERVER_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const auto text = read_entire_file(std::string(source) + "/data/economy.json");
    ASSERT_TRUE(text);
    ScopedEconomy economy;
    economy.write_economy_file(*text);
    LogCapture logs;
    init_economy_config();
    EXPECT_EQ(count_lines(logs, fallback_line), 0);
    EXPECT_TRUE(live_equals_defaults());
}
