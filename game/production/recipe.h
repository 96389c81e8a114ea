// Recipe: what one craft at a workshop of one type consumes and makes, found by its primary
// output; and the records of the recipes file it is read from. Recipes are read once at start-up
// on the main thread and only read afterwards, from any thread. A Recipe is a plain value of fixed
// size: a workshop keeps a copy of the one it is crafting.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "engine/record/describe.h"
#include "engine/types.h"
#include "game/object/object.h"
#include "game/production/workshop_type.h"

inline constexpr std::size_t recipe_row_limit = 16;  // inputs, and outputs, of one recipe

struct RecipeItemRow {
    ITEM_TYPE item_type = ITEM_TYPE::NONE;
    s32 amount = 0;  // 1 or more in a loaded recipe
};
constexpr auto describe(Tag<RecipeItemRow>) {
    return record("RecipeItemRow", member("item_type", &RecipeItemRow::item_type),
                  member("amount", &RecipeItemRow::amount));
}

// In a loaded recipe both counts lie in 1..16, the rows past them are empty, and the workshop type
// is never NONE.
struct Recipe {
    std::array<RecipeItemRow, recipe_row_limit> inputs{};
    s32 input_count = 0;
    std::array<RecipeItemRow, recipe_row_limit> outputs{};
    s32 output_count = 0;
    ITEM_TYPE primary_output = ITEM_TYPE::NONE;
    WORKSHOP_TYPE workshop_type = WORKSHOP_TYPE::NONE;
};
constexpr auto describe(Tag<Recipe>) {
    return record("Recipe", member("inputs", &Recipe::inputs), member("input_count", &Recipe::input_count),
                  member("outputs", &Recipe::outputs), member("output_count", &Recipe::output_count),
                  member("primary_output", &Recipe::primary_output), member("workshop_type", &Recipe::workshop_type));
}

// The recipes file names item kinds by their record names ("Log", "Flour"); the loader checks
// each name and amount before a row becomes a RecipeItemRow.
struct RecipeItemDefinition {
    std::string item;
    s32 amount = 0;
};
constexpr auto describe(Tag<RecipeItemDefinition>) {
    return record("RecipeItemDefinition", member("item", &RecipeItemDefinition::item),
                  member("amount", &RecipeItemDefinition::amount));
}

struct RecipeDefinition {
    std::string primary_output;  // empty: the item of the first output row
    WORKSHOP_TYPE workshop_type = WORKSHOP_TYPE::NONE;
    std::vector<RecipeItemDefinition> inputs;
    std::vector<RecipeItemDefinition> outputs;
};
constexpr auto describe(Tag<RecipeDefinition>) {
    return record("RecipeDefinition", member("primary_output", &RecipeDefinition::primary_output),
                  member("workshop_type", &RecipeDefinition::workshop_type),
                  member("inputs", &RecipeDefinition::inputs), member("outputs", &RecipeDefinition::outputs));
}

struct RecipeFile {
    std::vector<RecipeDefinition> recipes;
};
constexpr auto describe(Tag<RecipeFile>) {
    return record("RecipeFile", member("recipes", &RecipeFile::recipes));
}

// An input kind of a recipe with the amounts of all its rows summed: a recipe may list one kind
// twice, and both rows draw on the same stacks.
struct RecipeInputNeed {
    ITEM_TYPE item_type = ITEM_TYPE::NONE;
    s64 amount = 0;
};
// The recipe's input kinds in the order of their first rows; the number of kinds.
s32 recipe_input_needs(const Recipe& recipe, std::array<RecipeInputNeed, recipe_row_limit>& needs);

// The recipe list: loaded once by `init_recipes` on the main thread before any group thread runs,
// only read afterwards, so references into it stay valid.

// Reads "data/recipes.json" under the game root into the list; a missing or unparsable file is
// written with the built-in recipes, and a file without a valid recipe falls back to them.
void init_recipes();
// The four built-in recipes: ItemBed, Axe (WOODWORK), Flour (MILL), Bread (BAKERY).
RecipeFile make_default_recipe_file();
// Writes the built-in recipes to "data/recipes.json", making "data" when missing.
void write_default_recipes();
// Validates a definition and appends it; false (reason logged, nothing added) when refused.
bool add_recipe_definition(const RecipeDefinition& definition);
// Validates a row and appends it to the recipe's inputs or outputs; false (logged) when refused.
bool add_recipe_row(Recipe& recipe, const RecipeItemDefinition& row, bool is_output);
// The first recipe whose primary output is the kind, or null.
const Recipe* find_recipe_by_output(ITEM_TYPE product);
// The loaded recipes in the order they were accepted.
const std::vector<Recipe>& loaded_recipes();
// Empties the list (tests, and the start of loading).
void clear_recipes();
