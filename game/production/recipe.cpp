#include "game/production/recipe.h"

#include <algorithm>

#include "engine/game_paths.h"
#include "engine/log.h"
#include "engine/platform/files.h"
#include "engine/record/type_info_of.h"
#include "game/object/type_names.h"
#include "json/typed_reader.h"
#include "json/typed_writer.h"

namespace {

constexpr std::string_view recipes_file = "data/recipes.json";

// Appended to only while loading, before any group thread exists; read-only afterwards.
std::vector<Recipe> recipes;

RecipeDefinition default_recipe(std::string_view product, WORKSHOP_TYPE type, std::string_view input, s32 amount) {
    RecipeDefinition definition;
    definition.primary_output = std::string(product);
    definition.workshop_type = type;
    definition.inputs.push_back({std::string(input), amount});
    definition.outputs.push_back({std::string(product), 1});
    return definition;
}

// The name of the recipe's product so far, for the messages; "Empty" before it is known.
std::string_view product_name(const Recipe& recipe) {
    return item_type_name(recipe.primary_output);
}

bool append_row(std::array<RecipeItemRow, recipe_row_limit>& rows, s32& count, RecipeItemRow row) {
    if (count >= static_cast<s32>(recipe_row_limit)) return false;
    rows[static_cast<std::size_t>(count)] = row;
    ++count;
    return true;
}

}  // namespace

RecipeFile make_default_recipe_file() {
    RecipeFile file;
    file.recipes.push_back(default_recipe("ItemBed", WORKSHOP_TYPE::WOODWORK, "Log", 16));
    file.recipes.push_back(default_recipe("Axe", WORKSHOP_TYPE::WOODWORK, "Log", 2));
    file.recipes.push_back(default_recipe("Flour", WORKSHOP_TYPE::MILL, "ItemWheat", 4));
    file.recipes.push_back(default_recipe("Bread", WORKSHOP_TYPE::BAKERY, "Flour", 2));
    return file;
}

void write_default_recipes() {
    create_directories(data_path("data"));
    const RecipeFile file = make_default_recipe_file();
    JsonWriteOptions options;
    options.indent = "\t";
    std::string text;
    json_write_native(text, &file, type_info_of<RecipeFile>(), options, 0);
    replace_file_content(data_path(recipes_file), text);
}

bool add_recipe_row(Recipe& recipe, const RecipeItemDefinition& row, bool is_output) {
    if (row.amount <= 0) {
        log_warning(CONTENT, "Recipe row for % has invalid amount %.", Untrusted{row.item}, row.amount);
        return false;
    }
    const ITEM_TYPE kind = item_type_from_name(row.item);
    if (kind == ITEM_TYPE::NONE) {
        log_warning(CONTENT, "Recipe row references unknown item type \"%\".", Untrusted{row.item});
        return false;
    }
    if (is_output) {
        if (append_row(recipe.outputs, recipe.output_count, {kind, row.amount})) return true;
        log_warning(CONTENT, "Recipe for % has too many outputs. Max is %.", product_name(recipe), recipe_row_limit);
        return false;
    }
    if (append_row(recipe.inputs, recipe.input_count, {kind, row.amount})) return true;
    log_warning(CONTENT, "Recipe for % has too many inputs. Max is %.", product_name(recipe), recipe_row_limit);
    return false;
}

bool add_recipe_definition(const RecipeDefinition& definition) {
    Recipe recipe{};
    recipe.workshop_type = definition.workshop_type;
    if (!definition.primary_output.empty()) {
        recipe.primary_output = item_type_from_name(definition.primary_output);
        if (recipe.primary_output == ITEM_TYPE::NONE) {
            log_warning(CONTENT, "Recipe references unknown primary output \"%\".",
                        Untrusted{definition.primary_output});
            return false;
        }
    }
    for (const RecipeItemDefinition& row : definition.inputs) {
        if (!add_recipe_row(recipe, row, false)) return false;
    }
    for (const RecipeItemDefinition& row : definition.outputs) {
        if (!add_recipe_row(recipe, row, true)) return false;
    }
    if (recipe.output_count == 0) {
        log_warning(CONTENT, "Recipe has no outputs.");
        return false;
    }
    if (definition.primary_output.empty()) recipe.primary_output = recipe.outputs[0].item_type;
    if (recipe.input_count == 0) {
        log_warning(CONTENT, "Recipe for % has no inputs.", product_name(recipe));
        return false;
    }
    if (recipe.workshop_type == WORKSHOP_TYPE::NONE) {
        log_warning(CONTENT, "Recipe for % has no workshop type.", product_name(recipe));
        return false;
    }
    recipes.push_back(recipe);
    return true;
}

void init_recipes() {
    recipes.clear();
    const std::string path = data_path(recipes_file);
    if (!path_exists(path)) {
        log_warning(CONTENT, "Missing recipe file %, writing defaults.", Untrusted{path});
        write_default_recipes();
    }
    RecipeFile file;
    JsonReadOptions options;
    options.ignore_unknown = true;
    if (!json_parse_file_into(path, &file, type_info_of<RecipeFile>(), options)) {
        log_warning(CONTENT, "Invalid recipe file %, using defaults.", Untrusted{path});
        write_default_recipes();
        file = make_default_recipe_file();
    }
    for (const RecipeDefinition& definition : file.recipes) add_recipe_definition(definition);
    if (!recipes.empty()) return;
    log_warning(CONTENT, "No valid recipes loaded from %, using defaults.", Untrusted{path});
    for (const RecipeDefinition& definition : make_default_recipe_file().recipes) add_recipe_definition(definition);
}

const Recipe* find_recipe_by_output(ITEM_TYPE product) {
    for (const Recipe& recipe : recipes) {
        if (recipe.primary_output == product) return &recipe;
    }
    return nullptr;
}

const std::vector<Recipe>& loaded_recipes() {
    return recipes;
}

void clear_recipes() {
    recipes.clear();
}

s32 recipe_input_needs(const Recipe& recipe, std::array<RecipeInputNeed, recipe_row_limit>& needs) {
    s32 count = 0;
    const s32 rows = std::min<s32>(recipe.input_count, static_cast<s32>(recipe_row_limit));
    for (s32 i = 0; i < rows; ++i) {
        const RecipeItemRow& row = recipe.inputs[static_cast<std::size_t>(i)];
        s32 at = 0;
        while (at < count && needs[static_cast<std::size_t>(at)].item_type != row.item_type) ++at;
        if (at == count) needs[static_cast<std::size_t>(count++)] = {row.item_type, 0};
        needs[static_cast<std::size_t>(at)].amount += row.amount;
    }
    return count;
}
