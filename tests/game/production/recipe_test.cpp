// The recipe list: the recipes file written, read, refused and replaced, row and recipe checks,
// and the lookup by primary output.
#include <gtest/gtest.h>

#include "engine/game_paths.h"
#include "engine/platform/files.h"
#include "game/production/recipe.h"
#include "support/log_capture.h"
#include "support/temp_directory.h"

namespace {

// The default file, byte for byte: one tab per level, one member per line, no final line feed.
std::string default_recipe_block(std::string_view product, std::string_view type, std::string_view input, int amount) {
    const std::string t3 = "\t\t\t", t4 = "\t\t\t\t", t5 = "\t\t\t\t\t";
    auto rows = [&](std::string_view key, std::string_view item, int count) {
        return t3 + "\"" + std::string(key) + "\": [\n" + t4 + "{\n" + t5 + "\"item\": \"" + std::string(item) +
               "\",\n" + t5 + "\"amount\": " + std::to_string(count) + "\n" + t4 + "}\n" + t3 + "]";
    };
    return "\t\t{\n" + t3 + "\"primary_output\": \"" + std::string(product) + "\",\n" + t3 + "\"workshop_type\": \"" +
           std::string(type) + "\",\n" + rows("inputs", input, amount) + ",\n" + rows("outputs", product, 1) +
           "\n\t\t}";
}

std::string default_text() {
    return "{\n\t\"recipes\": [\n" + default_recipe_block("ItemBed", "WOODWORK", "Log", 16) + ",\n" +
           default_recipe_block("Axe", "WOODWORK", "Log", 2) + ",\n" +
           default_recipe_block("Flour", "MILL", "ItemWheat", 4) + ",\n" +
           default_recipe_block("Bread", "BAKERY", "Flour", 2) + "\n\t]\n}";
}

struct RecipeFileTest : ::testing::Test {
    TempDirectory root;
    std::string previous_root;
    void SetUp() override {
        previous_root = game_root();
        set_game_root(root.path);
        clear_recipes();
    }
    void TearDown() override {
        clear_recipes();
        set_game_root(previous_root);
    }
    std::string path() const { return data_path("data/recipes.json"); }
    void write(std::string_view text) const {
        create_directories(data_path("data"));
        ASSERT_TRUE(replace_file_content(path(), text));
    }
    static bool logged(const LogCapture& log, std::string_view text) {
        for (const std::string& line : log.lines()) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }
};

std::vector<ITEM_TYPE> products() {
    std::vector<ITEM_TYPE> out;
    for (const Recipe& recipe : loaded_recipes()) out.push_back(recipe.primary_output);
    return out;
}

const std::vector<ITEM_TYPE> default_products{ITEM_TYPE::ITEMBED, ITEM_TYPE::AXE, ITEM_TYPE::FLOUR, ITEM_TYPE::BREAD};

RecipeItemDefinition row(std::string item, s32 amount) {
    return {std::move(item), amount};
}

RecipeDefinition definition(std::string product, WORKSHOP_TYPE type, std::vector<RecipeItemDefinition> inputs,
                            std::vector<RecipeItemDefinition> outputs) {
    return {std::move(product), type, std::move(inputs), std::move(outputs)};
}

}  // namespace

TEST_F(RecipeFileTest, MissingFileIsWrittenWithTheDefaultsAndReadBack) {
    LogCapture log;
    init_recipes();
    EXPECT_TRUE(logged(log, "Missing recipe file " + path() + ", writing defaults."));
    const std::optional<std::string> text = read_entire_file(path());
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, default_text());
    EXPECT_EQ(products(), default_products);
    const Recipe* flour = find_recipe_by_output(ITEM_TYPE::FLOUR);
    ASSERT_NE(flour, nullptr);
    EXPECT_EQ(flour->workshop_type, WORKSHOP_TYPE::MILL);
    EXPECT_EQ(flour->input_count, 1);
    EXPECT_EQ(flour->inputs[0].item_type, ITEM_TYPE::ITEMWHEAT);
    EXPECT_EQ(flour->inputs[0].amount, 4);
}

TEST_F(RecipeFileTest, UnparsableFileIsReplacedByTheDefaults) {
    write("{ not json");
    LogCapture log;
    init_recipes();
    EXPECT_TRUE(logged(log, "Invalid recipe file " + path() + ", using defaults."));
    EXPECT_EQ(products(), default_products);
    const std::optional<std::string> text = read_entire_file(path());
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, default_text());
}

TEST_F(RecipeFileTest, FileWithoutAValidRecipeIsKeptAndTheDefaultsLoaded) {
    const std::string refused =
        "{\"recipes\": [{\"primary_output\": \"Axe\", \"inputs\": [{\"item\": \"Log\", \"amount\": 2}],"
        " \"outputs\": [{\"item\": \"Axe\", \"amount\": 1}], \"colour\": 3}]}";
    for (const std::string& text : {std::string("{\"recipes\": []}"), refused}) {
        clear_recipes();
        write(text);
        LogCapture log;
        init_recipes();
        EXPECT_TRUE(logged(log, "No valid recipes loaded from " + path() + ", using defaults.")) << text;
        EXPECT_EQ(products(), default_products) << text;
        EXPECT_EQ(read_entire_file(path()).value_or(""), text);
    }
}

TEST_F(RecipeFileTest, FileRecipesComeInFileOrderWithNumbersForTypes) {
    write(
        "{\"recipes\": [{\"workshop_type\": 3, \"inputs\": [{\"item\": \"Flour\", \"amount\": 5}],"
        " \"outputs\": [{\"item\": \"Bread\", \"amount\": 2}]},"
        " {\"primary_output\": \"Axe\", \"workshop_type\": \"WOODWORK\", \"inputs\": [{\"item\": \"Log\", \"amount\": "
        "1}],"
        " \"outputs\": [{\"item\": \"Axe\", \"amount\": 1}]}]}");
    init_recipes();
    EXPECT_EQ(products(), (std::vector<ITEM_TYPE>{ITEM_TYPE::BREAD, ITEM_TYPE::AXE}));
    const Recipe* bread = find_recipe_by_output(ITEM_TYPE::BREAD);
    ASSERT_NE(bread, nullptr);
    EXPECT_EQ(bread->workshop_type, WORKSHOP_TYPE::BAKERY);
    EXPECT_EQ(bread->inputs[0].amount, 5);
    EXPECT_EQ(find_recipe_by_output(ITEM_TYPE::FLOUR), nullptr);
}

TEST(RecipeDefinitions, RefusalsLogTheirFirstReasonAndAddNothing) {
    std::vector<RecipeItemDefinition> sixteen(16, row("Log", 1));
    std::vector<RecipeItemDefinition> seventeen(17, row("Log", 1));
    const auto axe = std::vector{row("Axe", 1)};
    struct Case {
        RecipeDefinition definition;
        std::string line;  // empty: accepted
    };
    const std::vector<Case> cases{
        {definition("Axe", WORKSHOP_TYPE::WOODWORK, sixteen, axe), ""},
        {definition("Axe", WORKSHOP_TYPE::WOODWORK, seventeen, axe), "Recipe for Axe has too many inputs. Max is 16."},
        {definition("Axe", WORKSHOP_TYPE::WOODWORK, {row("Stone", 0)}, axe),
         "Recipe row for Stone has invalid amount 0."},
        {definition("Axe", WORKSHOP_TYPE::WOODWORK, {row("log", 2)}, axe),
         "Recipe row references unknown item type \"log\"."},
        {definition("Sword", WORKSHOP_TYPE::WOODWORK, {row("Log", 2)}, axe),
         "Recipe references unknown primary output \"Sword\"."},
        {definition("Axe", WORKSHOP_TYPE::WOODWORK, {row("Log", 2)}, {}), "Recipe has no outputs."},
        {definition("", WORKSHOP_TYPE::WOODWORK, {}, axe), "Recipe for Axe has no inputs."},
        {definition("Axe", WORKSHOP_TYPE::NONE, {row("Log", 2)}, axe), "Recipe for Axe has no workshop type."},
    };
    for (const Case& c : cases) {
        clear_recipes();
        LogCapture log;
        const bool added = add_recipe_definition(c.definition);
        EXPECT_EQ(added, c.line.empty()) << c.line;
        EXPECT_EQ(loaded_recipes().size(), added ? 1u : 0u) << c.line;
        if (c.line.empty()) continue;
        ASSERT_EQ(log.lines().size(), 1u) << c.line;
        EXPECT_EQ(log.lines()[0], "[Warning] [Content] " + c.line + "\n");
    }
    clear_recipes();
}

TEST(RecipeDefinitions, LookupFindsTheFirstOfEqualProductsAndThePrimaryNeedNotBeAnOutput) {
    clear_recipes();
    ASSERT_TRUE(add_recipe_definition(definition("", WORKSHOP_TYPE::BAKERY, {row("Flour", 2)}, {row("Bread", 1)})));
    ASSERT_TRUE(add_recipe_definition(definition("Axe", WORKSHOP_TYPE::WOODWORK, {row("Log", 2)}, {row("Bread", 1)})));
    ASSERT_TRUE(add_recipe_definition(definition("Axe", WORKSHOP_TYPE::MILL, {row("Log", 3)}, {row("Axe", 1)})));
    ASSERT_NE(find_recipe_by_output(ITEM_TYPE::BREAD), nullptr);
    EXPECT_EQ(find_recipe_by_output(ITEM_TYPE::BREAD)->workshop_type, WORKSHOP_TYPE::BAKERY);
    ASSERT_NE(find_recipe_by_output(ITEM_TYPE::AXE), nullptr);
    EXPECT_EQ(find_recipe_by_output(ITEM_TYPE::AXE)->workshop_type, WORKSHOP_TYPE::WOODWORK);
    clear_recipes();
}
